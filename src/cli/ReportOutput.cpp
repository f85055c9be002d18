#include "cli/ReportOutput.h"

#include "cli/Json.h"
#include "cli/KeepSyncReport.h"

namespace quorvel::cli {

namespace {

using rebuild::CheckReport;
using rebuild::CheckVerdict;

std::string num(std::uint64_t v) { return std::to_string(v); }

std::string streamType(const std::vector<std::string>& types, std::size_t n) {
    return n < types.size() ? types[n] : std::string();
}

std::string streamsJson(const std::vector<std::string>& types,
                        const std::vector<rebuild::RebuildReport::StreamChunks>& streams) {
    std::vector<std::string> items;
    for (const auto& s : streams) {
        items.push_back("{\"stream\":" + num(s.stream) + ",\"type\":" + jsonString(streamType(types, s.stream)) +
                        ",\"chunks\":" + num(s.chunks) + ",\"bytes\":" + num(s.bytes) + "}");
    }
    return jsonArray(items);
}

std::string invalidJson(const rebuild::InvalidStretches& x) {
    std::vector<std::string> first;
    for (const std::uint64_t p : x.firstPositions) first.push_back(num(p));
    return "{\"count\":" + num(x.count) + ",\"bytes\":" + num(x.bytes) + ",\"first\":" + jsonArray(first) + "}";
}

std::string regionsJson(const std::vector<storage::WrittenExtent>& regions) {
    std::vector<std::string> items;
    for (const auto& r : regions) items.push_back("{\"offset\":" + num(r.pos) + ",\"length\":" + num(r.length) + "}");
    return jsonArray(items);
}

std::string invalidLine(const rebuild::InvalidStretches& x) {
    if (x.count == 0) return "Invalid data: none\n";
    std::string line = "Invalid data: " + num(x.count) + (x.count == 1 ? " stretch, " : " stretches, ") +
                       num(x.bytes) + " bytes, first at";
    for (std::size_t i = 0; i < x.firstPositions.size(); ++i) line += (i ? ", " : " ") + num(x.firstPositions[i]);
    if (x.count > x.firstPositions.size()) line += ", ...";
    return line + "\n";
}

std::string indexLine(const rebuild::IndexComparison& x) {
    if (!x.present) return "Index: missing; the repair would write " + num(x.expected) + " entries\n";
    std::string line = "Index: " + num(x.entries) + " entries at " + num(x.pos) + "; the repair would write " +
                       num(x.expected) + ": " + num(x.missing) + " missing, " + num(x.differ) + " differ, " +
                       num(x.pointNowhere) + " point at nothing";
    if (x.incomplete) line += "; incomplete";
    if (!x.flagged) line += "; not flagged in the main header";
    return line + "\n";
}

// An OpenDML file's indexes are judged by the bytes the repair would write;
// a stream the header has no room to give a super index is named.
std::string odmlIndexLine(const std::vector<std::optional<std::uint32_t>>& superIndexes) {
    std::string without;
    for (std::size_t k = 0; k < superIndexes.size(); ++k) {
        if (!superIndexes[k]) without += (without.empty() ? "" : ", ") + num(k);
    }
    if (without.empty()) return "Index: a standard index per stream and segment, a super index per stream\n";
    return "Index: idx1 for the first segment; no super index for stream " + without +
           " (no room for one in the header): readers that go by the index see the first segment only\n";
}

std::string superIndexesJson(const std::vector<std::optional<std::uint32_t>>& superIndexes) {
    std::vector<std::string> items;
    for (const auto& entries : superIndexes) items.push_back(entries ? num(*entries) : "null");
    return jsonArray(items);
}

std::string notCountedLine(const rebuild::IndexComparison& x) {
    std::vector<std::string> parts;
    if (x.offsetsFromFileStart) parts.push_back("offsets counted from the start of the file");
    if (x.otherFlags > 0) parts.push_back(num(x.otherFlags) + " entries with other flags than the keyframe bit");
    if (x.audioFlags > 0) parts.push_back(num(x.audioFlags) + " audio entries with another keyframe bit");
    if (parts.empty()) return {};
    std::string line = "Not counted:";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : " ") + parts[i];
    return line + "\n";
}

}  // namespace

const char* verdictName(CheckVerdict verdict) {
    switch (verdict) {
        case CheckVerdict::Healthy: return "healthy";
        case CheckVerdict::NeedsRepair: return "needs-repair";
        case CheckVerdict::CannotRepair: return "cannot-repair";
        case CheckVerdict::Stopped: return "stopped";
    }
    return "unknown";
}

std::string checkLines(const CheckReport& r) {
    if (r.verdict == CheckVerdict::CannotRepair || r.verdict == CheckVerdict::Stopped) {
        return r.verdict == CheckVerdict::Stopped ? "Verdict: stopped\n"
                                                  : "Verdict: cannot be repaired: " + r.status.message() + "\n";
    }
    const bool odml = r.layout != "classic";
    std::string out = "Layout: " + r.layout + ", " + num(r.segments.size()) +
                      (r.segments.size() == 1 ? " segment\n" : " segments\n");
    if (odml) {
        for (std::size_t i = 0; i < r.segments.size(); ++i) {
            out += "Segment " + num(i) + ": movi at " + num(r.segments[i].pos) + ", recorded size " +
                   num(r.segments[i].size) + "\n";
        }
    }
    for (const auto& s : r.streams) {
        const std::string type = streamType(r.streamTypes, s.stream);
        out += "Stream " + num(s.stream) + (type.empty() ? "" : " (" + type + ")") + ": " + num(s.chunks) +
               " chunks, " + num(s.bytes) + " bytes\n";
    }
    out += invalidLine(r.invalid);
    out += odml ? odmlIndexLine(r.superIndexes) : indexLine(r.index);
    std::string counts = "Counts recorded/found:";
    for (std::size_t i = 0; i < r.counts.size(); ++i) {
        counts += (i ? ", " : " ") + r.counts[i].field + " " + num(r.counts[i].recorded) + "/" + num(r.counts[i].found);
    }
    out += counts + "\n";
    out += notCountedLine(r.index);
    for (const std::string& c : r.changes) out += "Would change: " + c + "\n";
    out += "Bytes a repair would write differently: " + num(r.bytesDiffering) + "\n";
    out += keepSyncLines(r.syncStretches, "Would keep in sync: ");
    out += r.verdict == CheckVerdict::Healthy ? "Verdict: healthy\n" : "Verdict: needs repair\n";
    return out;
}

std::string checkJson(const std::string& file, const CheckReport& r, const std::string& error) {
    std::vector<std::string> segments;
    for (const auto& s : r.segments) segments.push_back("{\"offset\":" + num(s.pos) + ",\"size\":" + num(s.size) + "}");
    std::vector<std::string> counts;
    for (const auto& c : r.counts) {
        counts.push_back("{\"field\":" + jsonString(c.field) + ",\"recorded\":" + num(c.recorded) +
                         ",\"found\":" + num(c.found) + "}");
    }
    const auto& x = r.index;
    const std::string index =
        "{\"present\":" + std::string(x.present ? "true" : "false") + ",\"offset\":" + (x.present ? num(x.pos) : "null") +
        ",\"incomplete\":" + (x.incomplete ? "true" : "false") + ",\"flagged\":" + (x.flagged ? "true" : "false") +
        ",\"entries\":" + num(x.entries) + ",\"expected\":" + num(x.expected) + ",\"missing\":" + num(x.missing) +
        ",\"differ\":" + num(x.differ) + ",\"pointNowhere\":" + num(x.pointNowhere) +
        ",\"notCounted\":{\"offsetsFromFileStart\":" + (x.offsetsFromFileStart ? "true" : "false") +
        ",\"otherFlags\":" + num(x.otherFlags) + ",\"audioFlags\":" + num(x.audioFlags) + "}}";
    return "{" + jsonName("file", file) + "," + jsonError(error) + ",\"verdict\":\"" + verdictName(r.verdict) +
           "\",\"reason\":" +
           (r.status.message().empty() ? "null" : jsonString(r.status.message())) +
           ",\"layout\":" + jsonString(r.layout) +
           ",\"segments\":" + jsonArray(segments) + ",\"streams\":" + streamsJson(r.streamTypes, r.streams) +
           ",\"invalid\":" + invalidJson(r.invalid) + ",\"index\":" + index +
           (r.layout != "classic" ? ",\"superIndexes\":" + superIndexesJson(r.superIndexes) : "") +
           ",\"counts\":" + jsonArray(counts) +
           ",\"changes\":" + jsonStrings(r.changes) + ",\"bytesDiffering\":" + num(r.bytesDiffering) +
           ",\"regions\":" + regionsJson(r.regions) + ",\"sizeBefore\":" + num(r.sizeBefore) +
           ",\"sizeAfter\":" + num(r.sizeAfter) + ",\"log\":" + jsonStrings(r.log) +
           keepSyncJsonMember(r.syncStretches) + "}\n";
}

std::string notVideoCheckJson(const std::string& file, const std::string& error) {
    return "{" + jsonName("file", file) + "," + jsonError(error) + ",\"verdict\":\"not-avi-video\"}\n";
}

std::string fixJson(const std::string& file, const FixSummary& s) {
    std::uint64_t written = 0;
    for (const auto& r : s.report.written) written += r.length;
    return "{" + jsonName("file", file) + "," + jsonError(s.status.message()) +
           ",\"outcome\":" + jsonString(s.outcome) +
           ",\"log\":" +
           jsonStrings(s.log) + ",\"streams\":" + streamsJson(s.report.streamTypes, s.report.streams) +
           ",\"invalid\":" + invalidJson(s.report.invalid) + ",\"written\":{\"bytes\":" +
           num(s.outcome == "fixed" ? written : 0) + ",\"regions\":" +
           regionsJson(s.outcome == "fixed" ? s.report.written : std::vector<storage::WrittenExtent>{}) +
           "}," + (s.report.undoFile.empty() ? std::string("\"undoFile\":null") : jsonName("undoFile", s.report.undoFile)) +
           ",\"lengthBefore\":" + jsonString(s.lengthBefore) + ",\"lengthAfter\":" + jsonString(s.lengthAfter) +
           keepSyncJsonMember(s.report.syncStretches) + "}\n";
}

const char* restoreOutcomeName(rebuild::RestoreOutcome outcome) {
    switch (outcome) {
        case rebuild::RestoreOutcome::Restored: return "restored";
        case rebuild::RestoreOutcome::NoUndoFile: return "no-undo-file";
        case rebuild::RestoreOutcome::Refused: return "refused";
        case rebuild::RestoreOutcome::Failed: return "failed";
    }
    return "unknown";
}

std::string undoJson(const std::string& file, const rebuild::RestoreResult& r) {
    const bool restored = r.outcome == rebuild::RestoreOutcome::Restored;
    return "{" + jsonName("file", file) + "," + jsonError(restored ? std::string() : r.status.message()) +
           ",\"outcome\":\"" + restoreOutcomeName(r.outcome) + "\"}\n";
}

}  // namespace quorvel::cli
