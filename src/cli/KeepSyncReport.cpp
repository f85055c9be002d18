/*
 * Turns the per-stretch results of a sync-keeping repair into one JSON member and into text lines.
 * Both public functions tell an absent optional from an empty vector. Absent adds nothing to the
 * output, while empty still shows as an empty "stretches" array or a line saying that no stretch
 * was found. The JSON is built from the inside out, streams and size fixes first.
 */
#include "cli/KeepSyncReport.h"

#include "rebuild/sync/KeepSyncPlan.h"

namespace quorvel::cli {

namespace {

[[nodiscard]] JsonValue streamJson(const rebuild::SyncStreamFill& f) {
    return JsonObject("syncStream")
        .add("stream", f.stream)
        .add("lostChunks", f.lostChunks)
        .add("lostBytes", f.lostBytes)
        .add("recoveredChunks", f.recoveredChunks)
        .add("filledChunks", f.filledChunks)
        .add("filledBytes", f.filledBytes)
        .add("unfilledChunks", f.unfilledChunks)
        .add("fill", JsonValue::textOrNull(f.fill));
}

[[nodiscard]] JsonValue stretchJson(const rebuild::SyncStretch& s) {
    std::vector<JsonValue> fixes;
    for (const auto& f : s.sizeFixes) {
        fixes.push_back(JsonObject("sizeFix").add("offset", f.pos).add("recorded", f.recorded).add("actual", f.actual));
    }
    std::vector<JsonValue> streams;
    for (const auto& f : s.streams) streams.push_back(streamJson(f));
    return JsonObject("syncStretch")
        .add("offset", s.from)
        .add("bytes", s.to - s.from)
        .add("source", s.source)
        .add("sizeFixes", JsonValue::array(fixes))
        .add("streams", JsonValue::array(streams));
}

}  // namespace

void addKeepSync(JsonObject& object, const std::optional<std::vector<rebuild::SyncStretch>>& stretches) {
    if (!stretches) return;
    std::vector<JsonValue> items;
    for (const auto& s : *stretches) items.push_back(stretchJson(s));
    object.add("keepSync", JsonObject("keepSync").add("stretches", JsonValue::array(items)));
}

std::string keepSyncLines(const std::optional<std::vector<rebuild::SyncStretch>>& stretches,
                          const std::string& prefix) {
    if (!stretches) return "";
    std::string out;
    // Without this line an empty result would look the same as the option not being given.
    if (stretches->empty()) out += prefix + "no stretch of invalid data lies between two chunks\n";
    for (const auto& s : *stretches) out += prefix + rebuild::keepSyncLine(s) + "\n";
    return out;
}

}  // namespace quorvel::cli
