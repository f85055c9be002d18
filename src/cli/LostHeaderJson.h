#pragma once
// check --json for a recording whose header is lost.

#include <string>

#include "header/HeadPlan.h"

namespace quorvel::cli {

[[nodiscard]] std::string lostHeaderJson(const std::string& file, const header::HeadPlan& plan);

}  // namespace quorvel::cli
