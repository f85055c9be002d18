#include "rebuild/run/ReaderChanges.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "avi/AviLayout.h"
#include "avi/RecordReader.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/streams/FormatFill.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

constexpr std::size_t kBlock = 64 * 1024;

[[nodiscard]] std::uint32_t le32At(Stream& file, std::uint64_t pos) {
    std::uint8_t raw[4] = {};
    file.seek(pos);
    file.read(raw, 4);
    return loadLE32(raw);
}

[[nodiscard]] ChunkId idAt(Stream& file, std::uint64_t pos) {
    ChunkId id;
    file.seek(pos);
    readChunkId(file, id);
    return id;
}

using EntryReader = RecordReader<AVIINDEXENTRY>;

// The old index where readers look for it: the first "idx1" among the
// top-level chunks behind the movi list, else where the scan ended at one.
[[nodiscard]] std::optional<std::uint64_t> findOldIndex(Stream& file, const RebuildState& s, std::uint64_t size) {
    std::uint64_t p = std::uint64_t(s.moviStart) + s.recordedMoviSize;
    p += p & 1;
    while (p + kChunkHeaderSize <= size) {
        if (idAt(file, p).is("idx1")) return p;
        const std::uint32_t chunkSize = le32At(file, p + 4);
        p += std::uint64_t(kChunkHeaderSize) + chunkSize + (chunkSize & 1);  // in 64 bits: a size near 4 GiB wraps in 32
    }
    const std::uint64_t scanEnd = std::uint64_t(s.moviStart) + newIndexOffset(s.scanOffset);
    if (s.chunkId.is("idx1") && scanEnd + kChunkHeaderSize <= size && idAt(file, scanEnd).is("idx1")) return scanEnd;
    return std::nullopt;
}

[[nodiscard]] bool isVideoEntry(const AVIINDEXENTRY& e) noexcept { return e.bytes[2] == 'd'; }

// Whether the old index's offsets count from the start of the file rather
// than from "movi": its first entry's id is found there and not behind movi.
[[nodiscard]] bool offsetsFromFileStart(Stream& file, const RebuildState& s, std::uint64_t indexPos) {
    EntryReader first(file, indexPos + kChunkHeaderSize, 1);
    AVIINDEXENTRY e;
    if (!first.next(e)) return false;
    const auto ckid = ChunkId::fromBytes(e.bytes.data());
    const std::uint64_t off = e.dwChunkOffset();
    return !idAt(file, std::uint64_t(s.moviStart) + off).is(ckid.text()) && idAt(file, off).is(ckid.text());
}

// Walks the new entries and the old ones side by side, in the order of their
// offsets from "movi" (the old ones' plus shift).
void matchEntries(EntryReader& fresh, EntryReader& old, std::int64_t shift, IndexComparison& out) {
    AVIINDEXENTRY n, o;
    bool haveN = fresh.next(n), haveO = old.next(o);
    auto rel = [&](const AVIINDEXENTRY& e) { return std::int64_t(e.dwChunkOffset()) + shift; };
    while (haveN || haveO) {
        if (haveN && (!haveO || std::int64_t(n.dwChunkOffset()) < rel(o))) {
            ++out.missing;
            haveN = fresh.next(n);
        } else if (haveO && (!haveN || rel(o) < std::int64_t(n.dwChunkOffset()))) {
            ++out.pointNowhere;
            haveO = old.next(o);
        } else {
            const bool sameChunk = std::memcmp(n.bytes.data(), o.bytes.data(), 4) == 0 &&
                                   n.dwChunkLength() == o.dwChunkLength();
            const std::uint32_t keyDiffers = (n.dwFlags() ^ o.dwFlags()) & AVIINDEXENTRY::AVIIF_KEYFRAME;
            const std::uint32_t otherDiffers = (n.dwFlags() ^ o.dwFlags()) & ~AVIINDEXENTRY::AVIIF_KEYFRAME;
            if (!sameChunk) {
                ++out.differ;
            } else if (keyDiffers && isVideoEntry(n)) {
                ++out.differ;
            } else if (keyDiffers) {
                ++out.audioFlags;
            }
            if (sameChunk && otherDiffers) ++out.otherFlags;
            haveN = fresh.next(n);
            haveO = old.next(o);
        }
    }
}

void compareIndex(Stream& file, Stream& after, RebuildState& s, std::uint64_t size, IndexComparison& out) {
    MainAVIHeader main;
    file.seek(kMainHeaderOffset);
    file.read(main.bytes.data(), main.bytes.size());
    out.flagged = (main.dwFlags() & MainAVIHeader::AVIF_HASINDEX) != 0;
    out.expected = s.entryCount;

    const std::optional<std::uint64_t> pos = findOldIndex(file, s, size);
    // Entries put in to keep the streams in sync are in the new index only.
    const bool merged = !s.sync.inserts.empty();
    EntryReader fresh(merged ? after : *s.tempFile,
                      merged ? std::uint64_t(s.moviStart) + newIndexOffset(s.scanOffset) + kChunkHeaderSize
                             : TempIndexFile::kFirstEntryOffset,
                      s.entryCount);
    std::uint64_t oldCount = 0;
    if (pos) {
        out.present = true;
        out.pos = *pos;
        const std::uint32_t bytes = le32At(file, *pos + 4);
        const std::uint64_t available = size - (*pos + kChunkHeaderSize);
        out.incomplete = bytes > available;
        oldCount = std::min<std::uint64_t>(bytes, available) / AVIINDEXENTRY::kSize;
    }
    out.entries = oldCount;

    out.offsetsFromFileStart = oldCount > 0 && offsetsFromFileStart(file, s, *pos);
    const std::int64_t base = out.offsetsFromFileStart ? 0 : std::int64_t(s.moviStart);
    EntryReader old(file, pos.value_or(0) + kChunkHeaderSize, oldCount);
    matchEntries(fresh, old, base - std::int64_t(s.moviStart), out);
}

[[nodiscard]] CountComparison count(std::string field, CountField kind, std::uint64_t recorded,
                                    std::uint64_t found) {
    CountComparison c;
    c.field = std::move(field);
    c.kind = kind;
    c.recorded = recorded;
    c.found = found;
    return c;
}

void compareCounts(Stream& before, Stream& after, const RebuildState& s, std::vector<CountComparison>& counts) {
    counts.push_back(count("dwTotalFrames", CountField::TotalFrames,
                           le32At(before, kMainHeaderOffset + MainAVIHeader::kDwTotalFrames),
                           le32At(after, kMainHeaderOffset + MainAVIHeader::kDwTotalFrames)));
    std::size_t stream = 0;
    (void)StreamHeaderWalk(after, [&](StreamHeaderBlock& block, std::uint32_t pos) {
        const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
        if (type.is("vids") || type.is("auds")) {
            CountComparison c = count("stream " + std::to_string(stream) + " dwLength", CountField::StreamLength,
                                      le32At(before, pos + StreamHeaderBlock::kDwLength), block.dwLength());
            c.stream = stream;
            // A writer that records the audio length from its time stamps
            // can be one sample off; readers read the same.
            c.rounding = type.is("auds") && c.recorded != 0 && c.recorded + 1 >= c.found &&
                         c.found + 1 >= c.recorded;
            counts.push_back(c);
        }
        ++stream;
        return true;
    });
    for (const FilledField& f : filledFields(before, after)) {
        CountComparison c = count(f.field, CountField::Placeholder, f.before, f.after);
        c.stream = f.stream;
        counts.push_back(c);
    }
    counts.push_back(count("movi size", CountField::MoviSize, le32At(before, s.moviSizeOffset),
                           le32At(after, s.moviSizeOffset)));
    counts.push_back(count("RIFF size", CountField::RiffSize, le32At(before, kRiffSizeOffset),
                           le32At(after, kRiffSizeOffset)));
}

// The bytes the commit would write that differ from what lies there, and
// every byte the file would grow by.
[[nodiscard]] std::uint64_t differingBytes(Stream& before, const OverlayBackend& overlay, std::uint64_t sizeBefore,
                                           std::uint64_t sizeAfter) {
    std::uint64_t count = sizeAfter > sizeBefore ? sizeAfter - sizeBefore : 0;
    std::vector<std::uint8_t> a(kBlock), b(kBlock);
    for (const WrittenExtent& e : overlay.extents()) {
        const std::uint64_t end = std::min(e.pos + e.length, sizeBefore);
        for (std::uint64_t p = e.pos; p < end;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, end - p));
            before.seek(p);
            const std::size_t got = before.read(a.data(), n);
            if (!overlay.readWritten(p, b.data(), n)) return count + (end - p);
            for (std::size_t i = 0; i < n; ++i) count += (i >= got || a[i] != b[i]) ? 1 : 0;
            p += n;
        }
    }
    return count;
}

void listChanges(ReaderChanges& r) {
    const IndexComparison& x = r.index;
    auto add = [&](CheckChangeKind kind, std::uint64_t n = 0) { r.found.push_back({kind, n}); };
    if (!x.present) {
        add(CheckChangeKind::IndexMissing);
    } else {
        if (x.incomplete) add(CheckChangeKind::IndexIncomplete);
        if (x.missing > 0) add(CheckChangeKind::ChunksWithoutEntry, x.missing);
        if (x.differ > 0) add(CheckChangeKind::EntriesDiffer, x.differ);
        if (x.pointNowhere > 0) add(CheckChangeKind::EntriesPointNowhere, x.pointNowhere);
        if (!x.flagged) add(CheckChangeKind::IndexNotFlagged);
    }
    for (std::size_t i = 0; i < r.counts.size(); ++i) {
        const CountComparison& c = r.counts[i];
        if (c.recorded != c.found && !c.rounding) add(CheckChangeKind::CountDiffers, i);
    }
}

[[nodiscard]] bool keepsSyncWrites(const KeepSyncRecord& sync) {
    if (!sync.inserts.empty() || !sync.writes.empty()) return true;
    for (const SyncStretch& st : sync.stretches) {
        if (!st.sizeFixes.empty()) return true;
    }
    return false;
}

}  // namespace

ReaderChanges readerChanges(Stream& before, CommitPreview& preview, RebuildState& state) {
    ReaderChanges r;
    r.sizeBefore = preview.overlay().underSize();
    r.sizeAfter = preview.after().size().value_or(r.sizeBefore);
    r.bytesDiffering = differingBytes(before, preview.overlay(), r.sizeBefore, r.sizeAfter);
    if (state.layout != FileLayout::OpenDml) {
        compareIndex(before, preview.after(), state, r.sizeBefore, r.index);
    } else {
        // The indexes of an OpenDML file are the standard and super indexes
        // the commit writes: the bytes it would change tell it all.
        r.index.present = r.index.flagged = true;
    }
    compareCounts(before, preview.after(), state, r.counts);
    listChanges(r);
    if (state.layout == FileLayout::OpenDml && r.bytesDiffering > 0) {
        r.found.push_back({CheckChangeKind::OdmlIndexesDiffer, 0});
    }
    // What keeping sync writes beside the index (entries put in, fills, sizes
    // written back) is a change readers see, whatever the index comparison says.
    if (keepsSyncWrites(state.sync) && r.bytesDiffering > 0) r.found.push_back({CheckChangeKind::SyncFilled, 0});
    // A commit that changes no byte changes nothing, whatever the comparison
    // made of an index it could not place.
    if (r.bytesDiffering == 0 && r.sizeAfter == r.sizeBefore) r.found.clear();
    return r;
}

}  // namespace quorvel::rebuild
