#pragma once
// fix for a recording whose header is lost: the header rebuilt from a
// reference or the data, laid in place or written with the data to --output;
// and fix --output of any AVI file.

#include <string>

#include "base/Status.h"
#include "cli/CliArguments.h"
#include "cli/ConsoleWindow.h"
#include "rebuild/run/RebuildOperation.h"

namespace quorvel::cli {

enum class LostHeaderFix {
    NotLost,   // no recording with a lost header: fix goes on as before
    Refused,   // the header cannot be rebuilt, or --output not made; nothing was written
    Ran,       // the repair ran: see outcome
};

struct LostHeaderFixResult {
    LostHeaderFix kind = LostHeaderFix::NotLost;
    rebuild::RebuildOutcome outcome = rebuild::RebuildOutcome::Fixed;
    rebuild::RebuildReport report;  // Ran
    std::vector<std::string> log;   // Ran
    std::string target;  // the file repaired: FILE, or NEW.avi
    bool headRebuilt = false;
    Status status;       // Refused: a failure, why
};

// For a file the inspection does not take as an AVI file with video.
[[nodiscard]] LostHeaderFixResult fixLostHeader(const std::string& file, const CliArguments& args,
                                                const ConsoleOutput& console);

// fix --output for any file the inspection takes: the repair runs on a copy.
// A copy whose repair does not end "Fixed OK" is deleted again.
[[nodiscard]] LostHeaderFixResult fixIntoCopy(const std::string& file, const CliArguments& args,
                                              const ConsoleOutput& console);

}  // namespace quorvel::cli
