#include "rebuild/check/RepairCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "storage/FileBackend.h"
#include "storage/FileOpen.h"
#include "avi/RecordReader.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"
#include "storage/UnnamedFile.h"
#include "rebuild/state/CollectingWindow.h"
#include "rebuild/run/CommitStep.h"
#include "rebuild/run/OwnWritesRecheck.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/streams/FormatFill.h"
#include "rebuild/odml/SuperIndexSurvey.h"
#include "rebuild/run/RepairRun.h"
#include "rebuild/run/ScanStrategy.h"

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
        p += kChunkHeaderSize + chunkSize + (chunkSize & 1);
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

void matchEntries(EntryReader& fresh, EntryReader& old, std::int64_t shift, IndexComparison& out);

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

void compareCounts(Stream& before, Stream& after, const RebuildState& s, CheckReport& r) {
    auto count = [&](std::string field, CountField kind, std::uint64_t recorded, std::uint64_t found) {
        CountComparison c;
        c.field = std::move(field);
        c.kind = kind;
        c.recorded = recorded;
        c.found = found;
        return c;
    };
    r.counts.push_back(count("dwTotalFrames", CountField::TotalFrames,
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
            r.counts.push_back(c);
        }
        ++stream;
        return true;
    });
    for (const FilledField& f : filledFields(before, after)) {
        CountComparison c = count(f.field, CountField::Placeholder, f.before, f.after);
        c.stream = f.stream;
        r.counts.push_back(c);
    }
    r.counts.push_back(count("movi size", CountField::MoviSize, le32At(before, s.moviSizeOffset),
                             le32At(after, s.moviSizeOffset)));
    r.counts.push_back(count("RIFF size", CountField::RiffSize, le32At(before, kRiffSizeOffset),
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

void listChanges(CheckReport& r) {
    const IndexComparison& x = r.index;
    auto add = [&](CheckChangeKind kind, std::uint64_t count = 0) { r.found.push_back({kind, count}); };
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

// The words of every change found, for the report's `changes`.
void nameChanges(CheckReport& r) {
    r.changes.clear();
    for (const CheckChange& c : r.found) r.changes.push_back(changeText(c, r.counts));
}

// What the check reports that depends on the file's layout, chosen once
// after the scan.
struct LayoutCheck {
    // The movi lists of the report (the first one is there already).
    void (*segments)(Stream& aviFile, const RebuildState& state, CheckReport& r);
    // The index judgement and the list of changes, from the file before and
    // after the commit.
    void (*indexes)(Stream& before, Stream& after, RebuildState& state, CheckReport& r);
};

void classicSegments(Stream&, const RebuildState&, CheckReport&) {}

void classicIndexes(Stream& before, Stream& after, RebuildState& state, CheckReport& r) {
    compareIndex(before, after, state, r.sizeBefore, r.index);
    compareCounts(before, after, state, r);
    listChanges(r);
}

void odmlSegments(Stream& aviFile, const RebuildState& state, CheckReport& r) {
    r.layout = FileLayout::OpenDml;
    r.segments.clear();
    for (const OdmlSegment& seg : state.odml.segments) {
        std::uint32_t moviSize = 0;
        aviFile.seek(seg.moviListType - 4);
        readSize(aviFile, moviSize);
        r.segments.push_back({seg.moviListType, moviSize});
    }
}

// The indexes of an OpenDML file are the standard and super indexes the
// commit writes: the bytes it would change tell it all.
void odmlIndexes(Stream& before, Stream& after, RebuildState& state, CheckReport& r) {
    r.index.present = r.index.flagged = true;
    r.superIndexes = superIndexEntries(after);
    compareCounts(before, after, state, r);
    listChanges(r);
    if (r.bytesDiffering > 0) r.found.push_back({CheckChangeKind::OdmlIndexesDiffer, 0});
}

[[nodiscard]] const LayoutCheck& layoutCheck(const RebuildState& state) noexcept {
    static constexpr LayoutCheck kClassic{classicSegments, classicIndexes};
    static constexpr LayoutCheck kOdml{odmlSegments, odmlIndexes};
    return state.layout == FileLayout::OpenDml ? kOdml : kClassic;
}

// What the check reports of a scanned file: the commit run over an overlay,
// and what it would change, compared with the file.
[[nodiscard]] CommitResult judge(Stream& aviFile, RebuildState& state, CheckReport& r) {
    r.streams = streamChunks(state);
    r.invalid = state.invalidStretches;
    const LayoutCheck& layout = layoutCheck(state);
    layout.segments(aviFile, state, r);

    const std::unique_ptr<CommitPreview> preview = CommitPreview::run(state);
    if (preview->result() != CommitResult::Done) return preview->result();
    if (std::optional<std::string> why = ownWritesMisread(state, *preview)) {
        r.status = Status::failure(*why);
        return CommitResult::Done;
    }
    r.regions = preview->overlay().extents();
    r.sizeBefore = preview->overlay().underSize();
    r.sizeAfter = preview->after().size().value_or(r.sizeBefore);
    r.bytesDiffering = differingBytes(aviFile, preview->overlay(), r.sizeBefore, r.sizeAfter);
    layout.indexes(aviFile, preview->after(), state, r);
    return CommitResult::Done;
}

}  // namespace

std::string changeText(const CheckChange& change, const std::vector<CountComparison>& counts) {
    const std::string n = std::to_string(change.count);
    switch (change.kind) {
        case CheckChangeKind::IndexMissing: return "the index is missing: readers cannot seek";
        case CheckChangeKind::IndexIncomplete: return "the index is incomplete: it reaches past the end of the file";
        case CheckChangeKind::ChunksWithoutEntry: return n + " chunks have no index entry at their place with their size";
        case CheckChangeKind::EntriesDiffer: return n + " index entries differ from their chunks (id, size or keyframe bit)";
        case CheckChangeKind::EntriesPointNowhere: return n + " index entries point at no chunk";
        case CheckChangeKind::IndexNotFlagged:
            return "the main header does not flag the index (AVIF_HASINDEX): readers ignore it";
        case CheckChangeKind::CountDiffers: {
            if (change.count >= counts.size()) return "a header count differs";
            const CountComparison& c = counts[change.count];
            if (c.kind == CountField::Placeholder) {
                return c.field + " is " + std::to_string(c.recorded) + ", a writer's placeholder; the repair writes " +
                       std::to_string(c.found);
            }
            return c.field + " is " + std::to_string(c.recorded) + ", the file holds " + std::to_string(c.found);
        }
        case CheckChangeKind::OdmlIndexesDiffer: return "the OpenDML indexes, segment sizes or counts differ from the chunks";
    }
    return "";
}

CheckReport checkFile(const std::string& path, const std::function<bool()>& stopRequested,
                      const std::function<void(std::int32_t)>& progress, bool keepLog, bool keepSync) {
    CheckReport r;
    CollectingWindow window(r.log, keepLog);
    // Shared: checks run side by side; a repair or an undo refuses meanwhile.
    OpenResult opened = openRegularFile(path, OpenMode::ReadOnly, FileLock::Shared);
    if (!opened.stream) {
        r.status = Status::failure(opened.locked ? kLineFileInUse : kLineWriteProtect);
        return r;
    }
    Stream& aviFile = *opened.stream;
    const int tempFd = openUnnamedFile();
    if (tempFd < 0) {
        r.status = Status::failure(kLineCannotCreateTemp);
        return r;
    }
    Stream tempFile(std::make_unique<FileBackend>(tempFd));

    RebuildState state;
    RepairSteps steps;
    steps.streamTypes = &r.streamTypes;
    bool started = false;
    steps.beforeCycle = [&] {
        if (!started) r.segments.push_back({state.moviStart, state.recordedMoviSize});
        started = true;
        if (stopRequested && stopRequested()) return true;
        if (progress) progress(scanStrategy(state).progress(state));
        return false;
    };
    // In place of the commit: the commit over an overlay, and the report of what it would change.
    steps.keepSync = keepSync;
    steps.commit = [&](RebuildState& scanned) {
        if (keepSync) r.syncStretches = scanned.sync.stretches;
        return judge(aviFile, scanned, r);
    };
    switch (runRepair(state, aviFile, tempFile, window, steps)) {
        case RepairEnd::InvalidFormat: r.status = Status::failure(kLineInvalidFormat); return r;
        case RepairEnd::NoMoviList: r.status = Status::failure(kLineNoMoviList); return r;
        case RepairEnd::Stopped:
            r.verdict = CheckVerdict::Stopped;
            r.status = Status::failure(kLineInterrupted);
            return r;
        case RepairEnd::TempWriteFailed: r.status = Status::failure(kLineCannotWriteTemp); return r;
        case RepairEnd::FileWriteFailed: r.status = Status::failure(kLineCannotWriteFile); return r;
        case RepairEnd::Done: break;
    }
    if (!r.status.ok()) return r;  // the repair would leave the file as it is, for that reason
    nameChanges(r);
    r.verdict = r.found.empty() ? CheckVerdict::Healthy : CheckVerdict::NeedsRepair;
    return r;
}

}  // namespace quorvel::rebuild
