#pragma once
// How quorvel-cli prints a check, a repair's report and an undo: lines for
// people, or one JSON object per file, each on a line of its own. Every object
// names its file and has "error": null, or what went wrong for that file, as
// the line on stderr says it.

#include <string>

#include "base/Status.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/check/RepairCheck.h"
#include "rebuild/undo/UndoFile.h"

namespace quorvel::cli {

// The check's lines, ending with "Verdict: ...".
[[nodiscard]] std::string checkLines(const rebuild::CheckReport& report);
// One line: the check as a JSON object.
[[nodiscard]] std::string checkJson(const std::string& file, const rebuild::CheckReport& report,
                                    const std::string& error);
// The verdict's name in JSON: "healthy", "needs-repair", "cannot-repair", "stopped".
[[nodiscard]] const char* verdictName(rebuild::CheckVerdict verdict);
// A check of a file that is not an AVI file with video, as JSON.
[[nodiscard]] std::string notVideoCheckJson(const std::string& file, const std::string& error);

struct FixSummary {
    std::string outcome;  // "fixed", "stopped", "failed", "undo-failed", "in-use", "not-avi-video"
    std::vector<std::string> log;
    rebuild::RebuildReport report;
    std::string lengthBefore;
    std::string lengthAfter;
    Status status;  // a failure: the stderr line's text
};

// One line: a repair's run as a JSON object.
[[nodiscard]] std::string fixJson(const std::string& file, const FixSummary& summary);

// The outcome's name in JSON: "restored", "no-undo-file", "refused", "failed".
[[nodiscard]] const char* restoreOutcomeName(rebuild::RestoreOutcome outcome);
// One line: an undo as a JSON object.
[[nodiscard]] std::string undoJson(const std::string& file, const rebuild::RestoreResult& result);

}  // namespace quorvel::cli
