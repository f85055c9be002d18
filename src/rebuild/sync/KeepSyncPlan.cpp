#include "rebuild/sync/KeepSyncPlan.h"

#include <algorithm>

#include "storage/FilePosition.h"
#include "rebuild/streams/KeyframeFlag.h"
#include "rebuild/sync/FillLayout.h"
#include "rebuild/sync/OldIndexGap.h"
#include "rebuild/sync/StretchEstimate.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

[[nodiscard]] AVIINDEXENTRY scannedEntry(RebuildState& s, std::uint32_t k) {
    AVIINDEXENTRY e;
    s.tempFile->seek(TempIndexFile::kFirstEntryOffset + std::uint64_t(k) * AVIINDEXENTRY::kSize);
    (void)s.tempFile->read(e.bytes.data(), e.bytes.size());
    return e;
}

// Where the old index lies: where the recorded movi size puts it, or where the scan ended at one.
[[nodiscard]] std::optional<OldIndex> oldIndexOf(RebuildState& s) {
    if (s.recordedIndexPos) {
        if (auto index = readOldIndex(*s.aviFile, *s.recordedIndexPos, s.moviStart)) return index;
    }
    if (s.chunkId.is("idx1")) return readOldIndex(*s.aviFile, filePosition(s.moviStart, s.scanOffset), s.moviStart);
    return std::nullopt;
}

// The header of an MPEG audio frame of each such stream, from the first
// chunk of it the scan took.
void findFrameHeaders(RebuildState& s, FillContext& c) {
    std::size_t wanted = 0;
    for (const SyncStream& st : *c.streams) wanted += st.format == AudioFormat::Mpeg ? 1 : 0;
    for (std::uint32_t k = 0; k < s.entryCount && wanted > 0; ++k) {
        const AVIINDEXENTRY e = scannedEntry(s, k);
        const ChunkId id = ChunkId::fromBytes(e.bytes.data());
        const std::size_t n = streamNumberOf(id);
        if (n >= c.streams->size() || (*c.streams)[n].format != AudioFormat::Mpeg || c.frameHeaders[n]) continue;
        std::array<std::uint8_t, 4> h{};
        s.aviFile->seek(filePosition(s.moviStart, e.dwChunkOffset()) + kChunkHeaderSize);
        if (e.dwChunkLength() < 4 || s.aviFile->read(h.data(), 4) != 4) continue;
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

void count(RebuildState& s, const AVIINDEXENTRY& e, std::int64_t sizeChange = 0) {
    StreamTally& t = s.tallies[streamNumberOf(ChunkId::fromBytes(e.bytes.data()))];
    if (sizeChange != 0) {
        t.bytes = std::uint64_t(std::int64_t(t.bytes) + sizeChange);
        return;
    }
    ++s.entryCount;
    if (e.bytes[2] == 'd') ++s.videoFrameCount;
    ++t.chunks;
    t.bytes += e.dwChunkLength();
}

// The entry the scan took in front of the stretch gets its true size, in the
// temporary index and in the file.
void mendPrevious(RebuildState& s, const SyncGap& gap, const AVIINDEXENTRY& previous, std::uint32_t size,
                  SyncStretch& report) {
    AVIINDEXENTRY mended = previous;
    storeLE32(&mended.bytes[12], size);
    s.tempFile->seek(TempIndexFile::kFirstEntryOffset + std::uint64_t(gap.entriesBefore - 1) * AVIINDEXENTRY::kSize);
    if (!s.tempFile->write(mended.bytes.data(), mended.bytes.size())) s.tempWriteFailed = true;
    const std::uint64_t pos = filePosition(s.moviStart, previous.dwChunkOffset());
    s.sync.writes.push_back(sizeFieldWrite(pos, size));
    report.sizeFixes.push_back({pos, previous.dwChunkLength(), size});
    count(s, previous, std::int64_t(size) - std::int64_t(previous.dwChunkLength()));
}

// Puts what `g` says the stretch held into the plan.
void applyContents(RebuildState& s, const SyncGap& gap, const GapEnds& ends, const GapContents& g,
                   const FillContext& c, SyncStretch& report) {
    if (g.previousSize) mendPrevious(s, gap, *ends.previous, *g.previousSize, report);
    std::vector<AVIINDEXENTRY> entries;
    for (const GapPiece& p : g.pieces) {
        if (!p.whole) {
            layFills(p.destroyed, c, s.sync.writes, entries, report);
            continue;
        }
        const GapPiece::Whole& w = *p.whole;
        entries.push_back(AVIINDEXENTRY::make(w.id.data(), wholeChunkFlags(s, w),
                                              std::uint32_t(w.pos - s.moviStart), w.size));
        ++streamFill(report, streamNumberOf(w.id)).recoveredChunks;
        if (w.recordedSize) {
            s.sync.writes.push_back(sizeFieldWrite(w.pos, w.size));
            report.sizeFixes.push_back({w.pos, *w.recordedSize, w.size});
        }
    }
    for (const AVIINDEXENTRY& e : entries) {
        s.sync.inserts.push_back({gap.entriesBefore, e.bytes});
        count(s, e);
    }
}

}  // namespace

void planKeepSync(RebuildState& s, WindowOperations& window) {
    KeepSyncRecord& sync = s.sync;
    if (!sync.enabled || sync.planned) return;
    sync.planned = true;
    if (sync.gaps.empty()) return;
    if (s.layout != FileLayout::Classic) {
        // The segments' own indexes are written from the scan's entries as they are.
        for (const SyncGap& gap : sync.gaps) {
            SyncStretch report;
            report.from = gap.from;
            report.to = gap.to;
            report.source = "none";
            window.addLogLine(keepSyncLine(report) + " (not done in an OpenDML file)");
            sync.stretches.push_back(std::move(report));
        }
        return;
    }

    const std::vector<SyncStream> streams = readSyncStreams(*s.aviFile);
    FillContext context{s.moviStart, &streams, &s.streams};
    findFrameHeaders(s, context);
    const std::optional<OldIndex> oldIndex = oldIndexOf(s);
    const std::uint32_t scanned = s.entryCount;

    for (const SyncGap& gap : sync.gaps) {
        if (gap.entriesBefore >= scanned) continue;
        GapEnds ends{s.moviStart, std::nullopt, scannedEntry(s, gap.entriesBefore), gap.from, gap.to};
        if (gap.entriesBefore > 0) ends.previous = scannedEntry(s, gap.entriesBefore - 1);
        std::optional<GapContents> contents;
        if (oldIndex) contents = gapFromOldIndex(*s.aviFile, *oldIndex, ends);
        if (!contents) contents = gapFromSizeField(*s.aviFile, streams, ends);
        if (!contents) contents = estimateGap(s, streams, gap, ends);
        SyncStretch report;
        report.from = gap.from;
        report.to = gap.to;
        report.source = contents ? contents->source : "none";
        if (contents) applyContents(s, gap, ends, *contents, context, report);
        window.addLogLine(keepSyncLine(report));
        sync.stretches.push_back(std::move(report));
    }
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
