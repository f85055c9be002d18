#include "cli/KeepSyncReport.h"

#include "cli/Json.h"
#include "rebuild/sync/KeepSyncPlan.h"

namespace quorvel::cli {

namespace {

[[nodiscard]] std::string num(std::uint64_t v) { return std::to_string(v); }

[[nodiscard]] std::string streamJson(const rebuild::SyncStreamFill& f) {
    return "{\"stream\":" + num(f.stream) + ",\"lostChunks\":" + num(f.lostChunks) + ",\"lostBytes\":" +
           num(f.lostBytes) + ",\"recoveredChunks\":" + num(f.recoveredChunks) + ",\"filledChunks\":" +
           num(f.filledChunks) + ",\"filledBytes\":" + num(f.filledBytes) + ",\"unfilledChunks\":" +
           num(f.unfilledChunks) + ",\"fill\":" + (f.fill.empty() ? std::string("null") : jsonString(f.fill)) + "}";
}

[[nodiscard]] std::string stretchJson(const rebuild::SyncStretch& s) {
    std::vector<std::string> fixes;
    for (const auto& f : s.sizeFixes) {
        fixes.push_back("{\"offset\":" + num(f.pos) + ",\"recorded\":" + num(f.recorded) + ",\"actual\":" +
                        num(f.actual) + "}");
    }
    std::vector<std::string> streams;
    for (const auto& f : s.streams) streams.push_back(streamJson(f));
    return "{\"offset\":" + num(s.from) + ",\"bytes\":" + num(s.to - s.from) + ",\"source\":" +
           jsonString(s.source) + ",\"sizeFixes\":" + jsonArray(fixes) + ",\"streams\":" + jsonArray(streams) + "}";
}

}  // namespace

std::string keepSyncJsonMember(const std::optional<std::vector<rebuild::SyncStretch>>& stretches) {
    if (!stretches) return "";
    std::vector<std::string> items;
    for (const auto& s : *stretches) items.push_back(stretchJson(s));
    return ",\"keepSync\":{\"stretches\":" + jsonArray(items) + "}";
}

std::string keepSyncLines(const std::optional<std::vector<rebuild::SyncStretch>>& stretches,
                          const std::string& prefix) {
    if (!stretches) return "";
    std::string out;
    if (stretches->empty()) out += prefix + "no stretch of invalid data lies between two chunks\n";
    for (const auto& s : *stretches) out += prefix + rebuild::keepSyncLine(s) + "\n";
    return out;
}

}  // namespace quorvel::cli
