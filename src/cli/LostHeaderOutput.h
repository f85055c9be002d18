#pragma once
// What check says about a recording whose header is lost: where its data
// chunks are, what each stream's chunks look like and what a repair needs.

#include <string>

#include "header/HeadPlan.h"

namespace quorvel::cli {

[[nodiscard]] std::string lostHeaderLines(const header::HeadPlan& plan);
[[nodiscard]] std::string lostHeaderJson(const std::string& file, const header::HeadPlan& plan);

// What a repair of the plan does, or why it cannot: one line for the user.
[[nodiscard]] std::string lostHeaderRepairText(const header::HeadPlan& plan);

}  // namespace quorvel::cli
