#include "ui/RepairSummaryText.h"

namespace quorvel::ui {

namespace {

// The chunks of the first video stream the scan indexed: its frames.
std::optional<std::uint64_t> videoFrames(const rebuild::RebuildReport& r) {
    for (const rebuild::RebuildReport::StreamChunks& s : r.streams) {
        if (s.stream < r.streamTypes.size() && r.streamTypes[s.stream] == "vids") return s.chunks;
    }
    return std::nullopt;
}

std::uint64_t entries(const rebuild::RebuildReport& r) {
    std::uint64_t n = 0;
    for (const rebuild::RebuildReport::StreamChunks& s : r.streams) n += s.chunks;
    return n;
}

}  // namespace

std::string repairSummaryText(const RepairSummaryInput& in) {
    if (in.report.unchanged) return kSummaryUnchanged;
    std::string t = "Done: ";
    if (in.headerRebuilt) t += "header rebuilt, ";
    t += "index rebuilt with " + std::to_string(entries(in.report)) + " entries";
    if (const std::optional<std::uint64_t> frames = videoFrames(in.report)) {
        t += ", " + std::to_string(*frames) + " frames";
        if (in.framesBefore && *in.framesBefore != *frames) t += " (was " + std::to_string(*in.framesBefore) + ")";
    }
    t += ", length ";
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
