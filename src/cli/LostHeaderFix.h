#pragma once
// fix for a recording whose header is lost: the header rebuilt from a
// reference or the data, laid in place or written with the data to --output.

#include <string>

#include "cli/CliArguments.h"
#include "cli/ReportOutput.h"
#include "base/Status.h"
#include "rebuild/run/RebuildOperation.h"

namespace quorvel::cli {

enum class LostHeaderFix {
    NotLost,   // no recording with a lost header: fix goes on as before
    Refused,   // the header cannot be rebuilt (why on stderr); nothing was written
    Ran,       // the repair ran: see outcome
};

struct LostHeaderFixResult {
    LostHeaderFix kind = LostHeaderFix::NotLost;
    rebuild::RebuildOutcome outcome = rebuild::RebuildOutcome::Fixed;
    FixSummary summary;  // Ran: the log and report; outcome and lengths are the caller's
    std::string target;  // the file repaired: FILE, or NEW.avi
    Status status;       // Refused: a failure, why
};

// For a file the inspection does not take as an AVI file with video.
[[nodiscard]] LostHeaderFixResult fixLostHeader(const std::string& file, const CliArguments& args, std::FILE* bar);

// fix --output for any file the inspection takes: the repair runs on a copy.
[[nodiscard]] LostHeaderFixResult fixIntoCopy(const std::string& file, const CliArguments& args, std::FILE* bar);

}  // namespace quorvel::cli
