#pragma once
// check of one file: what a repair would change, or what a lost header needs.

#include <string>

#include "cli/CliArguments.h"
#include "cli/FileResult.h"

namespace quorvel::cli {

// bar: the terminal for the progress bar, or nullptr.
[[nodiscard]] FileResult checkFile(const std::string& file, const CliArguments& args, std::FILE* bar);

}  // namespace quorvel::cli
