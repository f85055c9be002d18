#pragma once
// The plain-words line that follows a repair's last log line: what was done,
// the frames and the length before and after, the invalid data skipped, and
// whether Undo takes it back. Made from the run's report and an inspection
// of the file before and after it.

#include <cstdint>
#include <optional>
#include <string>

#include "rebuild/run/RebuildOperation.h"

namespace quorvel::ui {

struct RepairSummaryInput {
    const rebuild::RebuildReport& report;
    std::string lengthBefore;  // the panel's length before the run
    std::string lengthAfter;   // an inspection's after it
    std::optional<std::uint64_t> framesBefore;  // dwTotalFrames as recorded, where a check read it
    bool headerRebuilt = false;                 // a lost header was laid in front of the data
    bool undoKept = false;                      // the run's undo file is on disk
};

inline constexpr const char* kSummaryUnchanged = "already healthy; nothing changed";

// For a run that ended with "Fixed OK".
[[nodiscard]] std::string repairSummaryText(const RepairSummaryInput& in);

}  // namespace quorvel::ui
