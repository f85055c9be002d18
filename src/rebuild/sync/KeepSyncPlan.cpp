#include "rebuild/sync/KeepSyncPlan.h"

#include <algorithm>

#include "storage/FilePosition.h"
#include "rebuild/streams/KeyframeFlag.h"
#include "rebuild/sync/FillLayout.h"
#include "rebuild/sync/OdmlInserts.h"
#include "rebuild/sync/OldIndexGap.h"
#include "rebuild/sync/ScannedEntries.h"
#include "rebuild/sync/SilentAc3Frame.h"
#include "rebuild/sync/StretchEstimate.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

[[nodiscard]] bool isOdml(const RebuildState& s) noexcept { return s.layout == FileLayout::OpenDml; }

// Where the old index lies: where the recorded movi size puts it, or where the scan ended at one.
[[nodiscard]] std::optional<OldIndex> oldIndexOf(RebuildState& s) {
    if (isOdml(s)) return std::nullopt;  // the segments' indexes are no idx1
    if (s.recordedIndexPos) {
        if (auto index = readOldIndex(*s.aviFile, *s.recordedIndexPos, s.moviStart)) return index;
    }
    if (s.chunkId.is("idx1")) return readOldIndex(*s.aviFile, filePosition(s.moviStart, s.scanOffset), s.moviStart);
    return std::nullopt;
}

[[nodiscard]] bool hasSilentFrames(const SyncStream& st) noexcept {
    return st.format == AudioFormat::Mpeg || st.format == AudioFormat::Ac3;
}

// The start of an MPEG audio frame of each such stream, from the first chunk
// of it the scan took; for AC-3, from the first chunk that begins a frame.
void findFrameHeaders(RebuildState& s, FillContext& c) {
    std::size_t wanted = 0;
    for (const SyncStream& st : *c.streams) wanted += hasSilentFrames(st) ? 1 : 0;
    for (std::uint64_t k = 0; k < s.entryCount && wanted > 0; ++k) {
        const ScannedEntry e = scannedEntry(s, k);
        const std::size_t n = streamNumberOf(e.id);
        if (n >= c.streams->size() || !hasSilentFrames((*c.streams)[n]) || c.frameHeaders[n]) continue;
        FrameStart h{};
        const std::size_t length = std::min<std::size_t>(e.size, h.size());
        s.aviFile->seek(e.pos + kChunkHeaderSize);
        if (e.size < 4 || s.aviFile->read(h.data(), length) != length) continue;
        if ((*c.streams)[n].format == AudioFormat::Ac3 && !readAc3Format(h)) continue;
        c.frameHeaders[n] = h;
        --wanted;
    }
}

// The flag the scan gives a whole chunk.
[[nodiscard]] std::uint32_t wholeChunkFlags(RebuildState& s, const GapPiece::Whole& w) {
    std::uint8_t firstByte = 0;
    s.aviFile->seek(w.pos + kChunkHeaderSize);
    return readFirstDataAndKeyframeFlag(*s.aviFile, s.streams, w.id, w.size, firstByte);
}

[[nodiscard]] SyncWrite sizeFieldWrite(std::uint64_t chunkPos, std::uint32_t size) {
    SyncWrite w{chunkPos + 4, std::vector<std::uint8_t>(4)};
    storeLE32(w.bytes.data(), size);
    return w;
}

// The counts of a classic scan grow by the entry.
void count(RebuildState& s, const FillEntry& e) {
    StreamTally& t = s.tallies[streamNumberOf(e.id)];
    ++s.entryCount;
    if (e.id.bytes[2] == 'd') ++s.videoFrameCount;
    ++t.chunks;
    t.bytes += e.size;
}

// The entry the scan took in front of the stretch gets its true size, in the
// temporary index, the counts and the file.
void mendPrevious(RebuildState& s, const SyncGap& gap, const ScannedEntry& previous, std::uint32_t size,
                  SyncStretch& report) {
    // Its flag as the scan gives it at its true size.
    const std::uint32_t flags = wholeChunkFlags(s, GapPiece::Whole{previous.pos, previous.id, size, std::nullopt});
    if (!rewriteScannedEntry(s, gap.entriesBefore - 1, flags, size)) s.tempWriteFailed = true;
    s.sync.writes.push_back(sizeFieldWrite(previous.pos, size));
    report.sizeFixes.push_back({previous.pos, previous.size, size});
    const std::int64_t change = std::int64_t(size) - std::int64_t(previous.size);
    const std::size_t n = streamNumberOf(previous.id);
    s.tallies[n].bytes = std::uint64_t(std::int64_t(s.tallies[n].bytes) + change);
    if (!isOdml(s)) return;
    if (OdmlSegment* seg = segmentAt(s.odml, previous.pos); seg && n < seg->streams.size()) {
        seg->streams[n].bytes = std::uint64_t(std::int64_t(seg->streams[n].bytes) + change);
    }
}

// The entries of what `g` says the stretch held, in file order, with the
// writes that put them there.
[[nodiscard]] std::vector<FillEntry> contentsEntries(RebuildState& s, const GapContents& g, const FillContext& c,
                                                     SyncStretch& report) {
    std::vector<FillEntry> entries;
    for (const GapPiece& p : g.pieces) {
        if (!p.whole) {
            layFills(p.destroyed, c, s.sync.writes, entries, report);
            continue;
        }
        const GapPiece::Whole& w = *p.whole;
        entries.push_back({w.id, wholeChunkFlags(s, w), w.pos, w.size});
        ++streamFill(report, streamNumberOf(w.id)).recoveredChunks;
        if (w.recordedSize) {
            s.sync.writes.push_back(sizeFieldWrite(w.pos, w.size));
            report.sizeFixes.push_back({w.pos, *w.recordedSize, w.size});
        }
    }
    return entries;
}

// Whether every chunk the old index says a stretch lost gets a fill. The new
// index lists the fills only: where one stays out, a second repair reads in
// that index no account of the destroyed bytes, leaves the stretch as it is
// and no more indexes the whole chunks the first found in it.
[[nodiscard]] bool everyLossFilled(const GapContents& g, const FillContext& c) {
    std::vector<SyncWrite> writes;
    std::vector<FillEntry> entries;
    SyncStretch trial;
    for (const GapPiece& p : g.pieces) {
        if (!p.whole) layFills(p.destroyed, c, writes, entries, trial);
    }
    for (const SyncStreamFill& f : trial.streams) {
        if (f.unfilledChunks > 0) return false;
    }
    return true;
}

// The chunks on both sides of the gap, as the stretch's analyses take them:
// offsets from movi (from the start of the file in an OpenDML file, whose
// positions need 64 bits: none there beyond 4 GiB).
[[nodiscard]] std::optional<AVIINDEXENTRY> asEntry(const ScannedEntry& e, std::uint32_t base) {
    if (e.pos - base >= kPositionLimit) return std::nullopt;
    return AVIINDEXENTRY::make(e.id.data(), e.flags, std::uint32_t(e.pos - base), e.size);
}

// What the stretch held: from the old index, a wrong size field, or an estimate.
[[nodiscard]] std::optional<GapContents> gapContents(RebuildState& s, const std::optional<OldIndex>& oldIndex,
                                                     const std::vector<SyncStream>& streams, const SyncGap& gap,
                                                     const GapEnds& ends, bool positionsFit, const FillContext& c) {
    std::optional<GapContents> contents;
    if (oldIndex && positionsFit) contents = gapFromOldIndex(*s.aviFile, *oldIndex, ends);
    if (contents && !everyLossFilled(*contents, c)) return std::nullopt;
    if (!contents && positionsFit) contents = gapFromSizeField(*s.aviFile, streams, ends);
    if (!contents) contents = estimateGap(s, streams, gap, ends);
    return contents;
}

}  // namespace

void planKeepSync(RebuildState& s, WindowOperations& window) {
    KeepSyncRecord& sync = s.sync;
    if (!sync.enabled || sync.planned) return;
    sync.planned = true;
    if (sync.gaps.empty()) return;

    const std::vector<SyncStream> streams = readSyncStreams(*s.aviFile);
    // The scan rounds offsets from movi up to even ones, the segment scan file offsets.
    const std::uint32_t base = isOdml(s) ? 0 : s.moviStart;
    FillContext context{base, &streams, &s.streams};
    findFrameHeaders(s, context);
    const std::optional<OldIndex> oldIndex = oldIndexOf(s);
    const std::uint64_t scanned = s.entryCount;
    std::vector<OdmlInsert> odmlInserts;

    for (SyncGap gap : sync.gaps) {
        if (gap.entriesBefore >= scanned) continue;
        // A stretch ends at a segment's header, also one the commit writes anew.
        for (const OdmlSegment& seg : s.odml.segments) {
            if (isOdml(s) && seg.riffPos > gap.from && seg.riffPos < gap.to) gap.to = seg.riffPos;
        }
        const ScannedEntry next = scannedEntry(s, gap.entriesBefore);
        const std::optional<ScannedEntry> previous =
            gap.entriesBefore > 0 ? std::optional(scannedEntry(s, gap.entriesBefore - 1)) : std::nullopt;
        GapEnds ends{base, std::nullopt, {}, gap.from, gap.to};
        const std::optional<AVIINDEXENTRY> nextEntry = asEntry(next, base);
        const std::optional<AVIINDEXENTRY> previousEntry = previous ? asEntry(*previous, base) : std::nullopt;
        const bool fit = nextEntry && (!previous || previousEntry);
        if (nextEntry) ends.next = *nextEntry;
        ends.previous = previousEntry;

        const std::optional<GapContents> contents = gapContents(s, oldIndex, streams, gap, ends, fit, context);
        SyncStretch report;
        report.from = gap.from;
        report.to = gap.to;
        report.source = contents ? contents->source : "none";
        if (contents) {
            if (contents->previousSize) mendPrevious(s, gap, *previous, *contents->previousSize, report);
            for (const FillEntry& e : contentsEntries(s, *contents, context, report)) {
                if (isOdml(s)) {
                    odmlInserts.push_back({gap.entriesBefore, e});
                    continue;
                }
                const auto entry = AVIINDEXENTRY::make(e.id.data(), e.flags, std::uint32_t(e.pos - s.moviStart), e.size);
                sync.inserts.push_back({gap.entriesBefore, entry.bytes});
                count(s, e);
            }
        }
        window.addLogLine(keepSyncLine(report));
        sync.stretches.push_back(std::move(report));
    }
    if (!odmlInserts.empty() && !insertOdmlEntries(s, odmlInserts)) s.tempWriteFailed = true;
    std::sort(sync.writes.begin(), sync.writes.end(), [](const SyncWrite& a, const SyncWrite& b) { return a.pos < b.pos; });
}

namespace {

[[nodiscard]] const char* sourceText(const std::string& source) {
    if (source == "old index") return "read from the old index";
    if (source == "size field") return "told by a wrong size field";
    if (source == "estimate") return "estimated from the chunks around them";
    return "unknown";
}

[[nodiscard]] std::string streamText(const SyncStreamFill& f) {
    std::string t = "stream " + std::to_string(f.stream) + " lost " + std::to_string(f.lostChunks) + " chunks (" +
                    std::to_string(f.lostBytes) + " bytes)";
    if (f.recoveredChunks > 0) t += ", " + std::to_string(f.recoveredChunks) + " whole chunks indexed again";
    if (f.filledChunks > 0 && f.fill == "empty video frames") {
        t += ", filled with " + std::to_string(f.filledChunks) + " empty video frames";
    } else if (f.filledChunks > 0) {
        t += ", filled with " + std::to_string(f.filledChunks) + " chunks of " + f.fill + " (" +
             std::to_string(f.filledBytes) + " bytes)";
    }
    if (f.unfilledChunks > 0) t += ", " + std::to_string(f.unfilledChunks) + " not filled (no room)";
    return t;
}

}  // namespace

std::string keepSyncLine(const SyncStretch& r) {
    std::string line = "Kept in sync at " + std::to_string(r.from) + ": " + std::to_string(r.to - r.from) +
                       " bytes of invalid data";
    if (r.source == "none") return line + ", nothing known of what they held: left as they are";
    line += std::string(", what they held ") + sourceText(r.source);
    for (const SyncStretch::SizeFix& f : r.sizeFixes) {
        line += "; the chunk at " + std::to_string(f.pos) + " recorded " + std::to_string(f.recorded) +
                " bytes and holds " + std::to_string(f.actual) + ", its size mended";
    }
    for (const SyncStreamFill& f : r.streams) line += "; " + streamText(f);
    return line;
}

}  // namespace quorvel::rebuild
