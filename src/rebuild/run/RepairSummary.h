#pragma once
// A repair's result in plain words, one line per file: what was wrong, what
// was done and what the file now holds, or why nothing was done and what the
// user can do. Built from the run's report and what the file held before and
// after, so that every front end says the same.

#include <cstdint>
#include <string>

#include "rebuild/run/RebuildOperation.h"

namespace quorvel::rebuild {

// The first video stream as its header tells it.
struct VideoFacts {
    bool known = false;        // a video stream header with a rate was read
    std::uint64_t frames = 0;  // its dwLength
    double seconds = 0;        // frames * dwScale / dwRate
};

struct RepairFacts {
    std::string file;  // as the user named it
    RebuildOutcome outcome = RebuildOutcome::Fixed;
    RebuildReport report;
    VideoFacts before;
    VideoFacts after;
    bool headRebuilt = false;  // a lost header was rebuilt in this run
    bool undoKept = false;     // the undo file exists after the run
    // The command that gives the original back (empty: none is offered).
    std::string undoCommand;
    // The cause and next step for a failure when the caller knows better than
    // the outcome alone tells (empty: failureAdvice of the outcome).
    std::string failure;
};

// "H:M:S" of a length in seconds, rounded down to whole seconds.
[[nodiscard]] std::string lengthText(double seconds);

// The video chunks the repair indexed, the frames readers see after it.
[[nodiscard]] std::uint64_t videoChunks(const RebuildReport& report);

// The index entries written: one per data chunk the scan found.
[[nodiscard]] std::uint64_t entriesWritten(const RebuildReport& report);

// Why a run with this outcome did nothing, and what to do next.
[[nodiscard]] std::string failureAdvice(RebuildOutcome outcome, const RebuildReport& report);

// The result line, without its line break: "NAME: already healthy; nothing
// changed", "NAME: repaired: ...", "NAME: not repaired: ...".
[[nodiscard]] std::string repairSummaryLine(const RepairFacts& facts);

}  // namespace quorvel::rebuild
