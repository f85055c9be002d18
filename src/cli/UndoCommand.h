#pragma once
// undo of one file, and inspect of one file.

#include <string>

#include "cli/CliArguments.h"
#include "cli/FileResult.h"

namespace quorvel::cli {

[[nodiscard]] FileResult undoFile(const std::string& file, const CliArguments& args);
[[nodiscard]] FileResult inspectOneFile(const std::string& file, const CliArguments& args);

}  // namespace quorvel::cli
