#pragma once
// How quorvel-cli prints a check and a repair's report: lines for people, or
// one JSON object per file.

#include <string>

#include "rebuild/run/RebuildOperation.h"
#include "rebuild/check/RepairCheck.h"

namespace quorvel::cli {

// The check's lines, ending with "Verdict: ...".
[[nodiscard]] std::string checkLines(const rebuild::CheckReport& report);
// One line: the check as a JSON object.
[[nodiscard]] std::string checkJson(const std::string& file, const rebuild::CheckReport& report);
// The verdict's name in JSON: "healthy", "needs-repair", "cannot-repair", "stopped".
[[nodiscard]] const char* verdictName(rebuild::CheckVerdict verdict);
// A check of a file that is not an AVI file with video, as JSON.
[[nodiscard]] std::string notVideoCheckJson(const std::string& file);

struct FixSummary {
    std::string outcome;  // "fixed", "stopped", "failed", "undo-failed", "not-avi-video"
    std::vector<std::string> log;
    rebuild::RebuildReport report;
    std::string lengthBefore;
    std::string lengthAfter;
};

// One line: a repair's run as a JSON object.
[[nodiscard]] std::string fixJson(const std::string& file, const FixSummary& summary);

}  // namespace quorvel::cli
