#pragma once
// fix of one file: the repair, its log, and its result line or error line;
// with --json one object instead.

#include <string>

#include "cli/CliArguments.h"
#include "cli/ConsoleWindow.h"
#include "cli/FileResult.h"

namespace quorvel::cli {

[[nodiscard]] FileResult fixFile(const std::string& file, const CliArguments& args, const ConsoleOutput& console);

// The cause (JSON "cause"), the error text and the exit status of a run that
// did not end "Fixed OK"; `target` is the file the run worked on.
struct RunFailure {
    const char* cause;
    std::string error;
    int status;
};
[[nodiscard]] RunFailure runFailure(rebuild::RebuildOutcome outcome, const rebuild::RebuildReport& report,
                                    const std::string& target);

}  // namespace quorvel::cli
