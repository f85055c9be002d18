/*
 * Renders a check report twice, as lines for people and as a JSON object, and supplies the name
 * and array helpers that a repair's JSON shares. checkLines() stops early for a check that was
 * stopped or found the file beyond repair, while checkJson() writes its members for every verdict.
 * In both, the layout decides how the indexes are shown, and the keep-sync part is added last by
 * its own module, apart from the closing verdict line in the text.
 */
#include "cli/ReportOutput.h"

#include "cli/Json.h"
#include "cli/JsonWriter.h"
#include "cli/KeepSyncReport.h"

namespace quorvel::cli {

namespace {

using rebuild::CheckReport;
using rebuild::CheckVerdict;

std::string num(std::uint64_t v) { return std::to_string(v); }

// A stream number past the end of the list gives an empty type, which checkLines() leaves out and
// streamsJson() writes as an empty string.
std::string streamType(const std::vector<std::string>& types, std::size_t n) {
    return n < types.size() ? types[n] : std::string();
}

std::string invalidLine(const rebuild::InvalidStretches& x) {
    if (x.count == 0) return "Invalid data: none\n";
    std::string line = "Invalid data: " + num(x.count) + (x.count == 1 ? " stretch, " : " stretches, ") +
                       num(x.bytes) + " bytes, first at";
    for (std::size_t i = 0; i < x.firstPositions.size(); ++i) line += (i ? ", " : " ") + num(x.firstPositions[i]);
    // The report may hold fewer positions than stretches: 5 stretches with positions 100 and 300
    // end in "first at 100, 300, ...".
    if (x.count > x.firstPositions.size()) line += ", ...";
    return line + "\n";
}

std::string indexLine(const rebuild::IndexComparison& x) {
    // Without an index there is nothing to compare, so only the number of entries the repair would
    // write is given.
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
        // The position in the vector is the stream number, so a vector holding 4, nothing, nothing
        // yields "1, 2".
        if (!superIndexes[k]) without += (without.empty() ? "" : ", ") + num(k);
    }
    if (without.empty()) return "Index: a standard index per stream and segment, a super index per stream\n";
    return "Index: idx1 for the first segment; no super index for stream " + without +
           " (no room for one in the header): readers that go by the index see the first segment only\n";
}

// Lists differences in the index that indexLine() does not mention. Returns an empty string when
// there are none, so checkLines() can append the result without a test.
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
    // There is no default label, so a compiler that checks switches can point out a verdict added
    // later; the return below covers values outside the enum.
    switch (verdict) {
        case CheckVerdict::Healthy: return "healthy";
        case CheckVerdict::NeedsRepair: return "needs-repair";
        case CheckVerdict::CannotRepair: return "cannot-repair";
        case CheckVerdict::Stopped: return "stopped";
    }
    return "unknown";
}

const char* layoutName(rebuild::FileLayout layout) {
    switch (layout) {
        case rebuild::FileLayout::Classic: return "classic";
        case rebuild::FileLayout::OpenDml: return "OpenDML";
    }
    return "unknown";
}

std::string checkLines(const CheckReport& r) {
    // These two verdicts print nothing but the verdict line, so no half-filled figures are shown
    // as if they were findings.
    if (r.verdict == CheckVerdict::CannotRepair || r.verdict == CheckVerdict::Stopped) return verdictLine(r) + "\n";
    const bool odml = r.layout == rebuild::FileLayout::OpenDml;
    std::string out = std::string("Layout: ") + layoutName(r.layout) + ", " + num(r.segments.size()) +
                      (r.segments.size() == 1 ? " segment\n" : " segments\n");
    if (odml) {
        for (std::size_t i = 0; i < r.segments.size(); ++i) {
            out += "Segment " + num(i) + ": movi at " + num(r.segments[i].pos) + ", recorded size " +
                   num(r.segments[i].size) + "\n";
        }
    }
    for (const auto& s : r.streams) {
        const std::string type = streamType(r.streamTypes, s.stream);
        // The number comes from the entry itself, not from its place in the list, and it also
        // picks the type.
        out += "Stream " + num(s.stream) + (type.empty() ? "" : " (" + type + ")") + ": " + num(s.chunks) +
               " chunks, " + num(s.bytes) + " bytes\n";
    }
    out += invalidLine(r.invalid);
    // The OpenDML line is built from the super indexes alone; the entry comparison in r.index is
    // printed for classic files only.
    out += odml ? odmlIndexLine(r.superIndexes) : indexLine(r.index);
    std::string counts = "Counts recorded/found:";
    for (std::size_t i = 0; i < r.counts.size(); ++i) {
        counts += (i ? ", " : " ") + r.counts[i].field + " " + num(r.counts[i].recorded) + "/" + num(r.counts[i].found);
    }
    out += counts + "\n";
    // Appended for both layouts, unlike the index line above.
    out += notCountedLine(r.index);
    for (const std::string& c : r.changes) out += "Would change: " + c + "\n";
    out += "Bytes a repair would write differently: " + num(r.bytesDiffering) + "\n";
    // Adds no lines when the report has no sync stretches set, and one line when the set is empty.
    out += keepSyncLines(r.syncStretches, "Would keep in sync: ");
    out += verdictLine(r) + "\n";
    return out;
}

JsonValue streamsJson(const std::vector<std::string>& types,
                      const std::vector<rebuild::RebuildReport::StreamChunks>& streams) {
    std::vector<JsonValue> items;
    for (const auto& s : streams) {
        items.push_back(JsonObject("stream")
                            .add("stream", s.stream)
                            .add("type", streamType(types, s.stream))
                            .add("chunks", s.chunks)
                            .add("bytes", s.bytes));
    }
    return JsonValue::array(items);
}

// "first" holds only the positions the report kept, so its length can be smaller than "count";
// readers should take the total from "count".
JsonValue invalidJson(const rebuild::InvalidStretches& x) {
    std::vector<JsonValue> first(x.firstPositions.begin(), x.firstPositions.end());
    return JsonObject("invalid").add("count", x.count).add("bytes", x.bytes).add("first", JsonValue::array(first));
}

JsonValue regionsJson(const std::vector<storage::WrittenExtent>& regions) {
    std::vector<JsonValue> items;
    for (const auto& r : regions) items.push_back(JsonObject("region").add("offset", r.pos).add("length", r.length));
    return JsonValue::array(items);
}

namespace {

JsonValue indexJson(const rebuild::IndexComparison& x) {
    return JsonObject("index")
        .add("present", x.present)
        .add("offset", x.present ? JsonValue(x.pos) : JsonValue(nullptr))
        .add("incomplete", x.incomplete)
        .add("flagged", x.flagged)
        .add("entries", x.entries)
        .add("expected", x.expected)
        .add("missing", x.missing)
        .add("differ", x.differ)
        .add("pointNowhere", x.pointNowhere)
        .add("notCounted", JsonObject("notCounted")
                               .add("offsetsFromFileStart", x.offsetsFromFileStart)
                               .add("otherFlags", x.otherFlags)
                               .add("audioFlags", x.audioFlags));
}

JsonValue superIndexesJson(const std::vector<std::optional<std::uint32_t>>& superIndexes) {
    std::vector<JsonValue> items;
    // A stream without a super index becomes null instead of being dropped, because the place in
    // the array is the stream number.
    for (const auto& entries : superIndexes) items.push_back(entries ? JsonValue(*entries) : JsonValue(nullptr));
    return JsonValue::array(items);
}

}  // namespace

std::string verdictLine(const CheckReport& r) {
    switch (r.verdict) {
        case CheckVerdict::Healthy: return "Verdict: healthy";
        case CheckVerdict::NeedsRepair: return "Verdict: needs repair";
        case CheckVerdict::Stopped: return "Verdict: stopped";
        // Leaves the switch for the return below, the one verdict that carries the reason from the
        // status.
        case CheckVerdict::CannotRepair: break;
    }
    return "Verdict: cannot be repaired: " + r.status.message();
}

JsonObject checkJson(const std::string& file, const CheckReport& r, const std::string& error, const char* cause) {
    // The object is a named variable because members are added in several steps, one of them
    // conditional, and in the order they are to appear.
    JsonObject o = fileObject("check", file, error);
    o.add("cause", cause ? JsonValue(cause) : JsonValue(nullptr))
        .add("verdict", verdictName(r.verdict))
        .add("result", verdictLine(r))
        .add("fileType", nullptr)
        .add("reason", JsonValue::textOrNull(r.status.message()))
        .add("layout", layoutName(r.layout));
    std::vector<JsonValue> segments;
    for (const auto& s : r.segments) segments.push_back(JsonObject("segment").add("offset", s.pos).add("size", s.size));
    std::vector<JsonValue> counts;
    for (const auto& c : r.counts) {
        counts.push_back(JsonObject("count").add("field", c.field).add("recorded", c.recorded).add("found", c.found));
    }
    o.add("segments", JsonValue::array(segments))
        .add("streams", streamsJson(r.streamTypes, r.streams))
        .add("invalid", invalidJson(r.invalid))
        .add("index", indexJson(r.index));
    // Present for OpenDML files only, so readers must allow for its absence, whereas "index" is
    // written for either layout.
    if (r.layout == rebuild::FileLayout::OpenDml) o.add("superIndexes", superIndexesJson(r.superIndexes));
    o.add("counts", JsonValue::array(counts))
        .add("changes", JsonValue::strings(r.changes))
        .add("bytesDiffering", r.bytesDiffering)
        .add("regions", regionsJson(r.regions))
        .add("sizeBefore", r.sizeBefore)
        .add("sizeAfter", r.sizeAfter)
        .add("log", JsonValue::strings(r.log));
    // Adds "keepSync" only when the report has the stretches set, even if there are none in it.
    addKeepSync(o, r.syncStretches);
    return o;
}

// Names the outcome for JSON; like verdictName(), it falls back to "unknown" for a value outside
// the enum.
const char* restoreOutcomeName(rebuild::RestoreOutcome outcome) {
    switch (outcome) {
        case rebuild::RestoreOutcome::Restored: return "restored";
        case rebuild::RestoreOutcome::NoUndoFile: return "no-undo-file";
        case rebuild::RestoreOutcome::Refused: return "refused";
        case rebuild::RestoreOutcome::Failed: return "failed";
    }
    return "unknown";
}

}  // namespace quorvel::cli
