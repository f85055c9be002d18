/*
 * Builds the one-line summary of a repair from its report and the values taken before and after,
 * adding each optional part only when it applies.
 */
#include "ui/RepairSummaryText.h"

#include "rebuild/run/RepairSummary.h"

namespace quorvel::ui {

std::string repairSummaryText(const RepairSummaryInput& in) {
    if (in.report.unchanged) return kSummaryUnchanged;
    std::string t = "Done: ";
    if (in.headerRebuilt) t += "header rebuilt, ";
    t += "index rebuilt with " + std::to_string(rebuild::entriesWritten(in.report)) + " entries";
    const std::uint64_t frames = rebuild::videoChunks(in.report);
    t += ", " + std::to_string(frames) + " frames";
    // With 100 recorded and 120 found this reads "120 frames (was 100)"; an unknown or equal old
    // count adds nothing.
    if (in.framesBefore && *in.framesBefore != frames) t += " (was " + std::to_string(*in.framesBefore) + ")";
    t += ", length ";
    // A length that stayed the same is given once, without the arrow.
    t += in.lengthBefore == in.lengthAfter ? in.lengthAfter : in.lengthBefore + " \u2192 " + in.lengthAfter;
    const rebuild::InvalidStretches& bad = in.report.invalid;
    if (bad.count > 0) {
        t += ", " + std::to_string(bad.count) + (bad.count == 1 ? " stretch" : " stretches") + " of invalid data (" +
             std::to_string(bad.bytes) + " bytes) skipped";
    }
    t += in.undoKept ? ". Undo takes it back." : ".";
    return t;
}

}  // namespace quorvel::ui
