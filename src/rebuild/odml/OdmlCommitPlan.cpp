#include "rebuild/odml/OdmlCommitPlan.h"

#include <algorithm>
#include <cstring>

#include "avi/ChunkId.h"
#include "storage/FilePosition.h"
#include "avi/RecordReader.h"
#include "avi/StreamReads.h"
#include "rebuild/odml/OdmlTempReader.h"
#include "rebuild/odml/WriterIndexes.h"
#include "rebuild/streams/StreamLength.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

std::uint64_t entriesOf(const OdmlScan& o, const PlannedIndex& ix, std::uint64_t& first) {
    first = o.segments[ix.segFirst].firstEntry;
    const OdmlSegment& last = o.segments[ix.segLast];
    return last.firstEntry + last.entries - first;
}

namespace {

constexpr std::uint64_t k32 = std::uint64_t(1) << 32;

// Whether the writer's standard index at `old` holds exactly the entries of `ix`.
[[nodiscard]] bool holdsExactly(const OdmlCommitFiles& f, const PlannedIndex& ix, const OldStdIndex& old) {
    Stream& avi = f.avi;
    if (old.size < OdmlIndexHeader::kSize + 8ull * ix.chunks) return false;
    OdmlIndexHeader h;
    avi.seek(old.pos + kChunkHeaderSize);
    avi.read(h.bytes.data(), h.bytes.size());
    if (avi.eof() || h.wLongsPerEntry() != AVISTDINDEX_ENTRY::kLongsPerEntry ||
        h.bIndexType() != AVI_INDEX_OF_CHUNKS || h.bIndexSubType() != 0 || h.nEntriesInUse() != ix.chunks) {
        return false;
    }
    const std::uint64_t base = h.qwBaseOffset();
    std::uint64_t first = 0;
    const std::uint64_t count = entriesOf(f.scan, ix, first);
    OdmlTempReader reader(f.temp, first, count, f.block);
    RecordReader<AVISTDINDEX_ENTRY> oldEntries(avi, old.pos + kStdIndexHeader, ix.chunks);
    OdmlTempEntry e;
    std::uint32_t matched = 0;
    while (reader.next(e)) {
        if (streamOf(e) != ix.stream) continue;
        AVISTDINDEX_ENTRY oldEntry;
        if (!oldEntries.next(oldEntry) || !stdEntryLists(oldEntry, base, e)) return false;
        ++matched;
    }
    return !reader.failed() && matched == ix.chunks;
}

// Whether the old idx1 at pos lists exactly the first segment's chunks: the
// same ids, positions (from the movi list or, as some writers have them,
// from the file start), sizes and keyframe flags.
[[nodiscard]] bool idx1HoldsExactly(const OdmlCommitFiles& f, std::uint64_t pos, std::uint32_t size) {
    const std::uint64_t count = f.scan.segments[0].entries;
    if (size != count * AVIINDEXENTRY::kSize) return false;
    const std::uint64_t moviStart = f.scan.segments[0].moviListType;
    OdmlTempReader reader(f.temp, 0, count, f.block);
    RecordReader<AVIINDEXENTRY> oldEntries(f.avi, pos + kChunkHeaderSize, count);
    OdmlTempEntry e;
    while (reader.next(e)) {
        AVIINDEXENTRY old;
        if (!oldEntries.next(old)) return false;
        const std::uint64_t offset = old.dwChunkOffset();
        if (std::memcmp(old.bytes.data(), e.bytes.data(), 4) != 0 || old.dwChunkLength() != e.dwSize() ||
            (offset + moviStart != e.qwPosition() && offset != e.qwPosition()) ||
            (e.bytes[2] != 'w' &&
             (old.dwFlags() & AVIINDEXENTRY::AVIIF_KEYFRAME) != (e.dwFlags() & AVIINDEXENTRY::AVIIF_KEYFRAME))) {
            return false;
        }
    }
    return !reader.failed();
}

[[nodiscard]] bool isAudio(const StreamHeaderBlock& block) {
    return ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]).is("auds");
}

[[nodiscard]] std::uint32_t lengthOf(const StreamHeaderBlock& block, std::uint64_t chunks, std::uint64_t bytes) {
    if (isAudio(block)) return audioLength(StreamTally{std::uint32_t(chunks), bytes}, block.dwSampleSize());
    return std::uint32_t(std::min<std::uint64_t>(chunks, 0xFFFFFFFFu));
}

// The length to write where `recorded` is what the file holds: an audio
// length one off the chunks' is a writer's rounding (of the time it recorded,
// not the samples) that readers read the same, and stays.
[[nodiscard]] std::uint32_t keptLength(const StreamHeaderBlock& block, std::uint32_t recorded, std::uint32_t found) {
    const bool close = recorded != 0 && (recorded == found || recorded + 1 == found || found + 1 == recorded);
    return isAudio(block) && close ? recorded : found;
}

// The dmlh total frames to write where `recorded` is what the file holds.
// Writers differ: all video frames, those of the first segment, or the chunks
// of every stream whose header counts chunks (video, and audio without a fixed
// sample size). Readers read each the same; a recorded one of them stays.
[[nodiscard]] std::uint32_t dmlhTotal(std::uint32_t recorded, const RebuildState& s,
                                      const std::vector<StreamPlan>& plans) {
    std::uint64_t counted = 0;
    for (std::size_t k = 0; k < plans.size() && k < kMaxStreams; ++k) {
        const StreamPlan& p = plans[k];
        const ChunkId type = ChunkId::fromBytes(&p.block.bytes[StreamHeaderBlock::kFccType]);
        const bool countsChunks = type.is("vids") || (type.is("auds") && p.block.dwSampleSize() == 0);
        if (p.haveBlock && countsChunks) counted += s.tallies[k].chunks;
    }
    const bool conventional =
        recorded == s.videoFrameCount || recorded == s.odml.segments[0].videoFrames || recorded == counted;
    return conventional ? recorded : s.videoFrameCount;
}

// Whether the super index in `space` names exactly the plan's standard
// indexes, each a writer's own kept where it is.
[[nodiscard]] bool namesKeptIndexes(Stream& avi, const IndexSpace& space, const StreamPlan& plan) {
    OdmlIndexHeader h;
    avi.seek(space.pos + kChunkHeaderSize);
    avi.read(h.bytes.data(), h.bytes.size());
    if (avi.eof() || space.isJunk || h.nEntriesInUse() != plan.indexes.size()) return false;
    for (const PlannedIndex& ix : plan.indexes) {
        AVISUPERINDEX_ENTRY e;
        avi.read(e.bytes.data(), e.bytes.size());
        if (avi.eof() || !ix.kept || e.qwOffset() != ix.pos || e.dwSize() != ix.chunkSize()) return false;
    }
    return true;
}

// The writer's standard indexes of stream k in place of the plan by segment,
// when its super index names exactly the stream's chunks with their durations.
void takeWriterIndexes(const OdmlCommitFiles& f, const IndexSpace& space, std::size_t k, std::uint64_t chunks,
                       StreamPlan& plan) {
    const auto writer = writerStdIndexes(f, space, k, chunks);
    if (!writer) return;
    std::vector<PlannedIndex> indexes;
    for (const WriterStdIndex& w : *writer) {
        const std::uint32_t found = plan.haveBlock ? lengthOf(plan.block, w.chunks, w.bytes) : w.chunks;
        if ((plan.haveBlock ? keptLength(plan.block, w.duration, found) : found) != w.duration) return;
        PlannedIndex ix;
        ix.stream = k;
        ix.chunks = w.chunks;
        ix.bytes = w.bytes;
        ix.kept = true;
        ix.pos = w.pos;
        ix.keptChunkSize = w.chunkSize;
        indexes.push_back(ix);
    }
    plan.bySegment = std::move(plan.indexes);
    plan.indexes = std::move(indexes);
    plan.writers = true;
}

// The standard indexes of one stream: one per segment that holds its chunks;
// when the super index has fewer slots, neighbouring segments share one as
// far as their chunks lie within 4 GiB of its base.
StreamPlan planStream(const OdmlScan& o, std::size_t stream, std::uint32_t slots) {
    StreamPlan plan;
    for (std::size_t i = 0; i < o.segments.size(); ++i) {
        const OdmlSegment& seg = o.segments[i];
        if (seg.streams.size() <= stream || seg.streams[stream].chunks == 0) continue;
        const SegmentStreamTally& t = seg.streams[stream];
        PlannedIndex ix;
        ix.stream = stream;
        ix.segFirst = ix.segLast = i;
        ix.chunks = t.chunks;
        ix.bytes = t.bytes;
        ix.base = t.lastChunkEnd - seg.moviListType < k32 ? seg.moviListType : t.firstChunkPos;
        std::memcpy(ix.ckid, t.ckid, 4);
        if (t.lastChunkEnd - ix.base >= k32) plan.unindexed = true;
        plan.indexes.push_back(ix);
    }
    if (plan.indexes.size() <= slots) return plan;
    std::vector<PlannedIndex> grouped;
    for (const PlannedIndex& ix : plan.indexes) {
        const SegmentStreamTally& t = o.segments[ix.segLast].streams[stream];
        if (!grouped.empty() && t.lastChunkEnd - grouped.back().base < k32 &&
            std::uint64_t(grouped.back().chunks) + ix.chunks < (k32 - kStdIndexHeader) / 8) {
            grouped.back().segLast = ix.segLast;
            grouped.back().chunks += ix.chunks;
            grouped.back().bytes += ix.bytes;
        } else {
            PlannedIndex g = ix;
            g.base = o.segments[ix.segFirst].streams[stream].firstChunkPos;
            grouped.push_back(g);
        }
    }
    plan.indexes = std::move(grouped);
    if (plan.indexes.size() > slots) plan.unindexed = true;
    return plan;
}

// Keeps the writer's standard index of each segment of stream k that lists
// exactly its chunks. It lies inside the segment or, as some writers put all
// of them, in the last one; the scan met them in file order.
void keepSegmentIndexes(const OdmlCommitFiles& f, std::size_t k, std::uint64_t fileSize, StreamPlan& plan) {
    const OdmlScan& o = f.scan;
    const auto from = [&](std::uint64_t pos) {
        return std::lower_bound(o.oldStdIndexes.begin(), o.oldStdIndexes.end(), pos,
                                [](const OldStdIndex& old, std::uint64_t p) { return old.pos < p; });
    };
    const std::uint64_t lastStart = o.segments.back().riffPos;
    for (PlannedIndex& ix : plan.indexes) {
        if (ix.segFirst != ix.segLast) continue;
        const std::uint64_t segStart = o.segments[ix.segFirst].riffPos;
        const std::uint64_t segEnd =
            ix.segFirst + 1 < o.segments.size() ? o.segments[ix.segFirst + 1].riffPos : fileSize;
        for (auto it = from(segStart); it != o.oldStdIndexes.end() && !ix.kept; ++it) {
            if (it->pos >= segEnd && it->pos < lastStart) it = from(lastStart);
            if (it == o.oldStdIndexes.end()) break;
            if (it->stream == k && holdsExactly(f, ix, *it)) {
                ix.kept = true;
                ix.pos = it->pos;
            }
        }
    }
}

// The standard indexes of every stream, and which of the writer's own stay.
void planStreams(const RebuildState& s, const OdmlCommitFiles& f, OdmlCommitPlan& plan) {
    Stream& avi = f.avi;
    plan.streams.resize(plan.headers.streams.size());
    for (std::size_t k = 0; k < plan.streams.size(); ++k) {
        const StreamListInfo& info = plan.headers.streams[k];
        StreamPlan& p = plan.streams[k];
        p = planStream(f.scan, k, info.superIndex ? info.superIndex->slotCount() : 0);
        avi.seek(info.streamHeaderPos);
        avi.read(p.block.bytes.data(), StreamHeaderBlock::kSize);
        p.haveBlock = !avi.eof() && info.streamHeaderPos != 0;
        if (p.haveBlock && k < kMaxStreams && info.streamHeaderPos < kPositionLimit) {
            // The lengths below follow the filled sample size.
            const auto pos = std::uint32_t(info.streamHeaderPos);
            p.fills = placeholderFills(avi, p.block, pos, s.tallies[k]);
            (void)applyToBlock(p.fills, p.block, pos);
        }
        if (!p.unindexed) keepSegmentIndexes(f, k, plan.fileSize, p);
    }
    for (std::size_t k = 0; k < plan.streams.size(); ++k) {
        StreamPlan& p = plan.streams[k];
        const auto& space = plan.headers.streams[k].superIndex;
        if (space && !p.unindexed && !namesKeptIndexes(avi, *space, p)) {
            const std::uint64_t chunks = k < kMaxStreams ? s.tallies[k].chunks : 0;
            takeWriterIndexes(f, *space, k, chunks, p);
        }
    }
}

// Whether a tail is needed (a standard index to write, or one segment's idx1
// that the old one cannot hold) and where its parts go.
void planTail(const OdmlScan& o, OdmlCommitPlan& plan) {
    plan.appendPos = std::max(o.lastDataEnd, o.segments.back().moviListType + 4);
    const bool single = o.segments.size() == 1;
    const std::uint64_t firstEntries = o.segments[0].entries;
    for (const StreamPlan& p : plan.streams) {
        for (const PlannedIndex& ix : p.indexes) plan.needTail = plan.needTail || (!p.unindexed && !ix.kept);
    }
    if (single && (!o.oldIdx1Pos || o.oldIdx1Size < firstEntries * AVIINDEXENTRY::kSize)) plan.needTail = true;
    plan.tailEnd = plan.appendPos;
    if (!plan.needTail) return;
    // The tail goes over whatever lies behind the last data chunk.
    for (StreamPlan& p : plan.streams) {
        const bool behind = std::any_of(p.indexes.begin(), p.indexes.end(),
                                        [&](const PlannedIndex& ix) { return ix.pos >= plan.appendPos; });
        if (p.writers && behind) {
            p.indexes = std::move(p.bySegment);
            p.writers = false;
        }
        for (PlannedIndex& ix : p.indexes) ix.kept = ix.kept && ix.pos < plan.appendPos;
    }
    for (std::size_t seg = 0; seg < o.segments.size(); ++seg) {
        for (std::size_t k = 0; k < plan.streams.size(); ++k) {
            StreamPlan& p = plan.streams[k];
            if (p.unindexed) continue;
            for (std::size_t i = 0; i < p.indexes.size(); ++i) {
                PlannedIndex& ix = p.indexes[i];
                if (ix.kept || ix.segFirst != seg) continue;
                ix.pos = plan.tailEnd;
                plan.tailEnd += ix.chunkSize();
                plan.newIndexes.emplace_back(k, i);
            }
        }
    }
    if (single) {
        plan.idx1InTail = true;
        plan.idx1Pos = plan.tailEnd;
        plan.idx1Entries = firstEntries;
        plan.tailEnd += kChunkHeaderSize + firstEntries * AVIINDEXENTRY::kSize;
    }
}

// What covers the rest of a longer old idx1 behind the one rewritten in its
// place, which the next scan meets right behind the new one: a JUNK header
// over it up to the old one's pad byte where it holds one (an odd JUNK size
// would send the scan to that byte), else over it and a JUNK chunk right
// behind it. Where the old one ended the content, the content ends with the
// JUNK or, without one, the new idx1: a rest too short for a header then
// lies behind it, under the JUNK over what the file holds behind, or beyond
// the last segment.
void planIdx1Rest(const OdmlScan& o, OdmlCommitPlan& plan) {
    const std::uint64_t newEnd = *plan.idx1Pos + kChunkHeaderSize + plan.idx1Entries * AVIINDEXENTRY::kSize;
    const std::uint64_t oldEnd = *o.oldIdx1Pos + kChunkHeaderSize + o.oldIdx1Size;
    const std::uint64_t behind = oldEnd + (o.oldIdx1Size & 1);  // where the scan went on
    const std::uint64_t restEnd = behind <= plan.fileSize ? behind : oldEnd;
    if (restEnd == newEnd) return;
    if (restEnd >= newEnd + kChunkHeaderSize) {
        plan.idx1RestJunkEnd = restEnd;
    } else if (o.junkBehindIdx1End != 0) {
        plan.idx1RestJunkEnd = o.junkBehindIdx1End;
    }
    if (o.trustedEnd == behind) plan.idx1ContentEnd = plan.idx1RestJunkEnd != 0 ? plan.idx1RestJunkEnd : newEnd;
}

// Where the first segment's idx1 goes when it is not in the tail: where the
// old one is or, without one, into what lies between the first segment's last
// data chunk (or its last standard index kept) and the second segment, when
// it fits: nothing found there was a chunk.
void planIdx1(const OdmlCommitFiles& f, OdmlCommitPlan& plan) {
    const OdmlScan& o = f.scan;
    const std::uint64_t firstEntries = o.segments[0].entries;
    if (plan.idx1InTail) return;
    if (o.oldIdx1Pos) {
        plan.idx1Pos = *o.oldIdx1Pos;
        plan.idx1Entries = std::min<std::uint64_t>(firstEntries, o.oldIdx1Size / AVIINDEXENTRY::kSize);
        plan.rewriteOldIdx1 = !idx1HoldsExactly(f, *o.oldIdx1Pos, o.oldIdx1Size);
        if (plan.rewriteOldIdx1) planIdx1Rest(o, plan);
        return;
    }
    if (o.segments.size() == 1) return;
    const OdmlSegment& first = o.segments[0];
    std::uint64_t from = std::max(first.dataEnd, first.moviListType + 4);
    for (const StreamPlan& p : plan.streams) {
        for (const PlannedIndex& ix : p.indexes) {
            if (ix.kept && ix.pos < o.segments[1].riffPos) from = std::max(from, ix.pos + ix.chunkSize());
        }
    }
    const std::uint64_t to = o.segments[1].riffPos;
    if (from + kChunkHeaderSize + firstEntries * AVIINDEXENTRY::kSize <= to) {
        plan.idx1Pos = from;
        plan.idx1Entries = firstEntries;
        plan.gapEnd = to;
    }
}

// Where the last segment's content ends, what closes it, where each segment
// ends; false when a size the commit writes would not hold in 32 bits.
[[nodiscard]] bool planEnds(const OdmlScan& o, OdmlCommitPlan& plan) {
    // Behind the last segment's content, a JUNK chunk over what the file still
    // holds (a chunk cut short, an old index) closes the last segment there.
    const std::uint64_t fileSize = plan.fileSize;
    const std::uint64_t scanned = std::max(o.trustedEnd, plan.appendPos);
    plan.contentEnd = plan.needTail ? plan.tailEnd : plan.idx1ContentEnd.value_or(scanned);
    plan.filler = fileSize >= plan.contentEnd + kChunkHeaderSize &&
                  fileSize - o.segments.back().riffPos - kChunkHeaderSize < k32;
    const std::uint64_t lastEnd = plan.filler ? fileSize : plan.contentEnd;
    plan.writtenEnd = std::max({plan.tailEnd, fileSize, o.lastDataEnd});
    plan.segEnds.resize(o.segments.size());
    for (std::size_t i = 0; i < o.segments.size(); ++i) {
        plan.segEnds[i] = i + 1 < o.segments.size() ? o.segments[i + 1].riffPos : lastEnd;
        if (plan.segEnds[i] - o.segments[i].riffPos - kChunkHeaderSize >= k32) return false;
    }
    // The JUNK over the tail covers it and, as far as its size reaches, what follows.
    plan.coverEnd = std::min(plan.writtenEnd, plan.appendPos + kChunkHeaderSize + (k32 - 1));
    if (plan.needTail && plan.tailEnd > plan.coverEnd) return false;
    return !plan.idx1Pos || plan.idx1Entries * AVIINDEXENTRY::kSize < k32;
}

// The super index durations and the header counts: dmlh and the main header
// as writers have them, each stream header its whole length.
void planCounts(RebuildState& s, OdmlCommitPlan& plan) {
    for (std::size_t k = 0; k < plan.streams.size(); ++k) {
        StreamPlan& p = plan.streams[k];
        for (PlannedIndex& ix : p.indexes) {
            ix.duration = p.haveBlock ? lengthOf(p.block, ix.chunks, ix.bytes) : ix.chunks;
        }
        if (!p.haveBlock) continue;
        const ChunkId type = ChunkId::fromBytes(&p.block.bytes[StreamHeaderBlock::kFccType]);
        if (!type.is("vids") && !type.is("auds")) continue;
        const StreamTally t = k < kMaxStreams ? s.tallies[k] : StreamTally{};
        p.dwLength = keptLength(p.block, p.block.dwLength(), lengthOf(p.block, t.chunks, t.bytes));
    }
    if (plan.headers.dmlhDataPos) {
        std::uint32_t recorded = 0;
        s.aviFile->seek(*plan.headers.dmlhDataPos);
        readSize(*s.aviFile, recorded);
        plan.dmlhTotal = dmlhTotal(s.aviFile->eof() ? s.videoFrameCount : recorded, s, plan.streams);
    }
    plan.firstSegmentFrames = s.odml.segments[0].videoFrames;
}

}  // namespace

std::optional<OdmlCommitPlan> planOdmlCommit(RebuildState& s, const OdmlHeaders& headers,
                                             const OdmlCommitFiles& files) {
    const std::optional<std::uint64_t> size = s.aviFile->size();
    if (!size || s.odml.segments.empty()) return std::nullopt;
    OdmlCommitPlan plan;
    plan.fileSize = *size;
    plan.headers = headers;
    planStreams(s, files, plan);
    // A reader that goes by the index sees only what the super indexes reach:
    // with a stream of several segments left without one, the flag would make
    // it see less than it finds by walking the chunks.
    const bool single = s.odml.segments.size() == 1;
    plan.allIndexed = std::none_of(plan.streams.begin(), plan.streams.end(), [&](const StreamPlan& p) {
        return p.unindexed && !p.indexes.empty() && !single;
    });
    planTail(s.odml, plan);
    planIdx1(files, plan);
    if (!planEnds(s.odml, plan)) return std::nullopt;
    planCounts(s, plan);
    return plan;
}

}  // namespace quorvel::rebuild
