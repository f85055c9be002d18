#pragma once
// undo of one file, and inspect of one file.

#include <string>

#include "cli/CliArguments.h"
#include "cli/FileResult.h"

namespace quorvel::cli {

// inFolder: a file without an undo file is only counted, not reported.
[[nodiscard]] FileResult undoFile(const std::string& file, const CliArguments& args, bool inFolder = false);
[[nodiscard]] FileResult inspectOneFile(const std::string& file, const CliArguments& args);

}  // namespace quorvel::cli
