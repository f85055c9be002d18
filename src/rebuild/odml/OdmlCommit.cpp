#include "rebuild/odml/OdmlCommit.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "avi/AviLayout.h"
#include "avi/ChunkId.h"
#include "avi/OdmlLayout.h"
#include "avi/StreamReads.h"
#include "avi/StreamWrites.h"
#include "avi/OdmlHeaders.h"
#include "rebuild/odml/OdmlTempReader.h"
#include "rebuild/odml/WriterIndexes.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

constexpr std::uint64_t k32 = std::uint64_t(1) << 32;
constexpr std::uint32_t kStdIndexHeader = kChunkHeaderSize + OdmlIndexHeader::kSize;

// One standard index: a stream's chunks in segments segFirst..segLast.
struct PlannedIndex {
    std::size_t stream = 0;
    std::size_t segFirst = 0;
    std::size_t segLast = 0;
    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint64_t base = 0;
    char ckid[4] = {};
    bool kept = false;  // a writer's own at `pos`
    std::uint64_t pos = 0;
    std::uint32_t keptChunkSize = 0;  // of a writer's own named by its super index
    [[nodiscard]] std::uint32_t chunkSize() const noexcept {
        return keptChunkSize != 0 ? keptChunkSize : kStdIndexHeader + 8 * chunks;
    }
};

struct StreamPlan {
    std::vector<PlannedIndex> indexes;
    bool unindexed = false;  // its super index has no room (or none is there)
    // The writer's super index and standard indexes hold every chunk: they
    // stay as they are; `bySegment` is the plan should they have to go.
    bool writers = false;
    std::vector<PlannedIndex> bySegment;
    StreamHeaderBlock block;
    bool haveBlock = false;
};

[[nodiscard]] bool writeAt(Stream& file, std::uint64_t pos, const void* bytes, std::size_t n) {
    file.seek(pos);
    return file.write(bytes, n);
}

[[nodiscard]] bool writeChunkHeaderAt(Stream& file, std::uint64_t pos, const char id[4], std::uint32_t size) {
    std::uint8_t h[8];
    std::memcpy(h, id, 4);
    storeLE32(h + 4, size);
    return writeAt(file, pos, h, sizeof h);
}

[[nodiscard]] std::uint64_t entriesOf(const OdmlScan& o, const PlannedIndex& ix, std::uint64_t& first) {
    first = o.segments[ix.segFirst].firstEntry;
    const OdmlSegment& last = o.segments[ix.segLast];
    return last.firstEntry + last.entries - first;
}

// Whether the writer's standard index at `old` holds exactly the entries of `ix`.
[[nodiscard]] bool holdsExactly(Stream& avi, Stream& temp, const OdmlScan& o, const PlannedIndex& ix,
                                const OldStdIndex& old, std::vector<std::uint8_t>& block) {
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
    const std::uint64_t count = entriesOf(o, ix, first);
    OdmlTempReader reader(temp, first, count, block);
    OdmlTempEntry e;
    std::uint64_t oldAt = old.pos + kStdIndexHeader;
    std::uint32_t matched = 0;
    while (reader.next(e)) {
        if (streamOf(e) != ix.stream) continue;
        AVISTDINDEX_ENTRY oldEntry;
        avi.seek(oldAt);
        avi.read(oldEntry.bytes.data(), oldEntry.bytes.size());
        if (avi.eof() || !stdEntryLists(oldEntry, base, e)) return false;
        oldAt += AVISTDINDEX_ENTRY::kSize;
        ++matched;
    }
    return !reader.failed() && matched == ix.chunks;
}

// Writes the standard index `ix` at the stream's position, leaving out its
// first `skip` bytes (written last by the caller).
[[nodiscard]] bool writeStdIndex(Stream& avi, Stream& temp, const OdmlScan& o, const PlannedIndex& ix,
                                 std::size_t skip, std::vector<std::uint8_t>& block) {
    std::uint8_t head[kStdIndexHeader];
    std::memcpy(head, "ix00", 4);
    head[2] = std::uint8_t('0' + ix.stream / 10);
    head[3] = std::uint8_t('0' + ix.stream % 10);
    storeLE32(head + 4, ix.chunkSize() - kChunkHeaderSize);
    OdmlIndexHeader h;
    h.set(AVISTDINDEX_ENTRY::kLongsPerEntry, AVI_INDEX_OF_CHUNKS, ix.chunks, ix.ckid);
    h.setQwBaseOffset(ix.base);
    std::memcpy(head + kChunkHeaderSize, h.bytes.data(), h.bytes.size());
    avi.seek(ix.pos + skip);
    if (!avi.write(head + skip, sizeof head - skip)) return false;
    std::uint64_t first = 0;
    const std::uint64_t count = entriesOf(o, ix, first);
    OdmlTempReader reader(temp, first, count, block);
    OdmlTempEntry e;
    while (reader.next(e)) {
        if (streamOf(e) != ix.stream) continue;
        const auto entry = AVISTDINDEX_ENTRY::make(std::uint32_t(e.qwPosition() + kChunkHeaderSize - ix.base),
                                                   stdIndexSize(e));
        if (!avi.write(entry.bytes.data(), entry.bytes.size())) return false;
    }
    return !reader.failed();
}

// The first segment's idx1 at pos with `count` entries, leaving out its first `skip` bytes.
[[nodiscard]] bool writeIdx1(Stream& avi, Stream& temp, const OdmlScan& o, std::uint64_t pos, std::uint64_t count,
                             std::size_t skip, std::vector<std::uint8_t>& block) {
    std::uint8_t head[8];
    std::memcpy(head, "idx1", 4);
    storeLE32(head + 4, std::uint32_t(count * AVIINDEXENTRY::kSize));
    avi.seek(pos + skip);
    if (!avi.write(head + skip, sizeof head - skip)) return false;
    const std::uint64_t moviStart = o.segments[0].moviListType;
    OdmlTempReader reader(temp, 0, count, block);
    OdmlTempEntry e;
    while (reader.next(e)) {
        const auto entry = AVIINDEXENTRY::make(reinterpret_cast<const char*>(e.bytes.data()), e.dwFlags(),
                                               std::uint32_t(e.qwPosition() - moviStart), e.dwSize());
        if (!avi.write(entry.bytes.data(), entry.bytes.size())) return false;
    }
    return !reader.failed();
}

// Whether the old idx1 at pos lists exactly the first segment's chunks: the
// same ids, positions (from the movi list or, as some writers have them,
// from the file start), sizes and keyframe flags.
[[nodiscard]] bool idx1HoldsExactly(Stream& avi, Stream& temp, const OdmlScan& o, std::uint64_t pos,
                                    std::uint32_t size, std::vector<std::uint8_t>& block) {
    const std::uint64_t count = o.segments[0].entries;
    if (size != count * AVIINDEXENTRY::kSize) return false;
    const std::uint64_t moviStart = o.segments[0].moviListType;
    OdmlTempReader reader(temp, 0, count, block);
    OdmlTempEntry e;
    std::uint64_t at = pos + kChunkHeaderSize;
    while (reader.next(e)) {
        AVIINDEXENTRY old;
        avi.seek(at);
        avi.read(old.bytes.data(), old.bytes.size());
        const std::uint64_t offset = old.dwChunkOffset();
        if (avi.eof() || std::memcmp(old.bytes.data(), e.bytes.data(), 4) != 0 || old.dwChunkLength() != e.dwSize() ||
            (offset + moviStart != e.qwPosition() && offset != e.qwPosition()) ||
            (e.bytes[2] != 'w' &&
             (old.dwFlags() & AVIINDEXENTRY::AVIIF_KEYFRAME) != (e.dwFlags() & AVIINDEXENTRY::AVIIF_KEYFRAME))) {
            return false;
        }
        at += AVIINDEXENTRY::kSize;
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
    const bool close = recorded == found || recorded + 1 == found || found + 1 == recorded;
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
void takeWriterIndexes(Stream& avi, Stream& temp, const OdmlScan& o, const IndexSpace& space, std::size_t k,
                       std::uint64_t chunks, StreamPlan& plan, std::vector<std::uint8_t>& block) {
    const auto writer = writerStdIndexes(avi, temp, o, space, k, chunks, block);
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

}  // namespace

CommitResult commitOdml(RebuildState& s) {
    Stream& avi = *s.aviFile;
    Stream& temp = *s.tempFile;
    OdmlScan& o = s.odml;
    if (s.tempWriteFailed || !temp.flush()) return CommitResult::TempWriteFailed;
    const std::optional<std::uint64_t> sizeNow = avi.size();
    if (!sizeNow || o.segments.empty()) return CommitResult::FileWriteFailed;
    const std::uint64_t fileSize = *sizeNow;
    std::vector<std::uint8_t> block;  // every read of the temporary index goes through it

    const OdmlHeaders headers = readOdmlHeaders(avi);
    const std::size_t streamCount = headers.streams.size();

    // The standard indexes, and which of the writer's own can stay.
    std::vector<StreamPlan> plans(streamCount);
    for (std::size_t k = 0; k < streamCount; ++k) {
        const auto& space = headers.streams[k].superIndex;
        plans[k] = planStream(o, k, space ? space->slots() : 0);
        avi.seek(headers.streams[k].streamHeaderPos);
        avi.read(plans[k].block.bytes.data(), StreamHeaderBlock::kSize);
        plans[k].haveBlock = !avi.eof() && headers.streams[k].streamHeaderPos != 0;
        if (plans[k].unindexed) continue;
        for (PlannedIndex& ix : plans[k].indexes) {
            if (ix.segFirst != ix.segLast) continue;
            const std::uint64_t segStart = o.segments[ix.segFirst].riffPos;
            const std::uint64_t segEnd =
                ix.segFirst + 1 < o.segments.size() ? o.segments[ix.segFirst + 1].riffPos : fileSize;
            // The writer's own lies inside the segment or, as some writers put
            // all of them, in the last one. The scan met them in file order.
            const std::uint64_t lastStart = o.segments.back().riffPos;
            const auto from = [&](std::uint64_t pos) {
                return std::lower_bound(o.oldStdIndexes.begin(), o.oldStdIndexes.end(), pos,
                                        [](const OldStdIndex& old, std::uint64_t p) { return old.pos < p; });
            };
            for (auto it = from(segStart); it != o.oldStdIndexes.end() && !ix.kept; ++it) {
                if (it->pos >= segEnd && it->pos < lastStart) it = from(lastStart);
                if (it == o.oldStdIndexes.end()) break;
                if (it->stream == k && holdsExactly(avi, temp, o, ix, *it, block)) {
                    ix.kept = true;
                    ix.pos = it->pos;
                }
            }
        }
    }
    for (std::size_t k = 0; k < streamCount; ++k) {
        StreamPlan& p = plans[k];
        const auto& space = headers.streams[k].superIndex;
        if (space && !p.unindexed && !namesKeptIndexes(avi, *space, p)) {
            const std::uint64_t chunks = k < kMaxStreams ? s.tallies[k].chunks : 0;
            takeWriterIndexes(avi, temp, o, *space, k, chunks, p, block);
        }
    }

    const OdmlSegment& lastSeg = o.segments.back();
    const std::uint64_t appendPos = std::max(o.lastDataEnd, lastSeg.moviListType + 4);
    const bool single = o.segments.size() == 1;
    const std::uint64_t firstEntries = o.segments[0].entries;
    bool needTail = false;
    for (const StreamPlan& p : plans) {
        for (const PlannedIndex& ix : p.indexes) needTail = needTail || (!p.unindexed && !ix.kept);
    }
    if (single && (!o.oldIdx1Pos || o.oldIdx1Size < firstEntries * AVIINDEXENTRY::kSize)) needTail = true;
    if (needTail) {  // the tail goes over whatever lies behind the last data chunk
        for (StreamPlan& p : plans) {
            const bool behind = std::any_of(p.indexes.begin(), p.indexes.end(),
                                            [&](const PlannedIndex& ix) { return ix.pos >= appendPos; });
            if (p.writers && behind) {
                p.indexes = std::move(p.bySegment);
                p.writers = false;
            }
            for (PlannedIndex& ix : p.indexes) ix.kept = ix.kept && ix.pos < appendPos;
        }
    }

    // The tail: new standard indexes, then (one segment only) idx1, then a JUNK over the rest.
    std::uint64_t tailEnd = appendPos;
    std::vector<PlannedIndex*> newIndexes;
    if (needTail) {
        for (std::size_t seg = 0; seg < o.segments.size(); ++seg) {
            for (StreamPlan& p : plans) {
                if (p.unindexed) continue;
                for (PlannedIndex& ix : p.indexes) {
                    if (ix.kept || ix.segFirst != seg) continue;
                    ix.pos = tailEnd;
                    tailEnd += ix.chunkSize();
                    newIndexes.push_back(&ix);
                }
            }
        }
    }
    std::optional<std::uint64_t> idx1Pos;
    std::uint64_t idx1Entries = firstEntries;
    if (single && needTail) {
        idx1Pos = tailEnd;
        tailEnd += kChunkHeaderSize + firstEntries * AVIINDEXENTRY::kSize;
    } else if (o.oldIdx1Pos) {
        idx1Pos = *o.oldIdx1Pos;
        idx1Entries = std::min<std::uint64_t>(firstEntries, o.oldIdx1Size / AVIINDEXENTRY::kSize);
    }
    // Without an old idx1, the first segment's goes into what lies between
    // its last data chunk (or its last standard index kept) and the second
    // segment, when it fits: nothing found there was a chunk.
    std::optional<std::uint64_t> gapEnd;
    if (!single && !o.oldIdx1Pos) {
        const OdmlSegment& first = o.segments[0];
        std::uint64_t from = std::max(first.dataEnd, first.moviListType + 4);
        for (const StreamPlan& p : plans) {
            for (const PlannedIndex& ix : p.indexes) {
                if (ix.kept && ix.pos < o.segments[1].riffPos) from = std::max(from, ix.pos + ix.chunkSize());
            }
        }
        const std::uint64_t to = o.segments[1].riffPos;
        if (from + kChunkHeaderSize + firstEntries * AVIINDEXENTRY::kSize <= to) {
            idx1Pos = from;
            gapEnd = to;
        }
    }
    // Behind the last segment's content, a JUNK chunk over what the file still
    // holds (a chunk cut short, an old index) closes the last segment there.
    const std::uint64_t contentEnd = needTail ? tailEnd : std::max(o.trustedEnd, appendPos);
    const bool filler = fileSize >= contentEnd + kChunkHeaderSize && fileSize - lastSeg.riffPos - kChunkHeaderSize < k32;
    const std::uint64_t lastEnd = filler ? fileSize : contentEnd;
    const std::uint64_t writtenEnd = std::max({tailEnd, fileSize, o.lastDataEnd});

    // Every size the commit writes must hold in 32 bits.
    std::vector<std::uint64_t> segEnds(o.segments.size());
    for (std::size_t i = 0; i < o.segments.size(); ++i) {
        segEnds[i] = i + 1 < o.segments.size() ? o.segments[i + 1].riffPos : lastEnd;
        if (segEnds[i] - o.segments[i].riffPos - kChunkHeaderSize >= k32) return CommitResult::FileWriteFailed;
    }
    // The JUNK over the tail covers it and, as far as its size reaches, what follows.
    const std::uint64_t coverEnd = std::min(writtenEnd, appendPos + kChunkHeaderSize + (k32 - 1));
    if (needTail && tailEnd > coverEnd) return CommitResult::FileWriteFailed;
    if (idx1Pos && idx1Entries * AVIINDEXENTRY::kSize >= k32) return CommitResult::FileWriteFailed;

    if (!avi.reserve(writtenEnd)) return CommitResult::FileWriteFailed;
    // The pad byte of a last chunk that a cut took, so that the segment ends inside the file.
    if (o.lastDataEnd > fileSize) {
        const std::uint8_t zero = 0;
        if (!writeAt(avi, fileSize, &zero, 1)) return CommitResult::FileWriteFailed;
    }

    if (needTail) {
        // First one JUNK chunk over everything behind the last data chunk, so
        // that a run cut short from here on finds the same chunks again. It
        // ends inside the file at each step: over the bytes there, then,
        // once the file is extended by zeros (where no chunk can be found),
        // over the whole tail.
        const std::uint64_t junkEnd = std::min(std::max(fileSize, appendPos + kChunkHeaderSize), coverEnd);
        if (!writeChunkHeaderAt(avi, appendPos, "JUNK", std::uint32_t(junkEnd - appendPos - kChunkHeaderSize))) {
            return CommitResult::FileWriteFailed;
        }
        if (coverEnd > junkEnd) {
            const std::uint8_t zero = 0;
            if (!writeAt(avi, coverEnd - 1, &zero, 1) ||
                !writeChunkHeaderAt(avi, appendPos, "JUNK", std::uint32_t(coverEnd - appendPos - kChunkHeaderSize))) {
                return CommitResult::FileWriteFailed;
            }
        }
        for (const PlannedIndex* ix : newIndexes) {
            if (!writeStdIndex(avi, temp, o, *ix, ix->pos == appendPos ? kChunkHeaderSize : 0, block)) {
                return CommitResult::FileWriteFailed;
            }
        }
        if (single && !writeIdx1(avi, temp, o, *idx1Pos, idx1Entries, *idx1Pos == appendPos ? kChunkHeaderSize : 0, block)) {
            return CommitResult::FileWriteFailed;
        }
        if (filler && !writeChunkHeaderAt(avi, tailEnd, "JUNK", std::uint32_t(fileSize - tailEnd - kChunkHeaderSize))) {
            return CommitResult::FileWriteFailed;
        }
        // Last, the first 8 bytes, which end the JUNK chunk over the tail.
        bool headOk = false;
        if (!newIndexes.empty()) {
            const PlannedIndex& first = *newIndexes.front();
            char id[4] = {'i', 'x', char('0' + first.stream / 10), char('0' + first.stream % 10)};
            headOk = writeChunkHeaderAt(avi, appendPos, id, first.chunkSize() - kChunkHeaderSize);
        } else {
            headOk = writeChunkHeaderAt(avi, appendPos, "idx1", std::uint32_t(idx1Entries * AVIINDEXENTRY::kSize));
        }
        if (!headOk) return CommitResult::FileWriteFailed;
    }
    if (filler && !needTail &&
        !writeChunkHeaderAt(avi, contentEnd, "JUNK", std::uint32_t(fileSize - contentEnd - kChunkHeaderSize))) {
        return CommitResult::FileWriteFailed;
    }
    if (gapEnd) {
        // Written as the tail is: a JUNK over the gap first, the idx1 header last.
        const std::uint64_t newEnd = *idx1Pos + kChunkHeaderSize + idx1Entries * AVIINDEXENTRY::kSize;
        if (!writeChunkHeaderAt(avi, *idx1Pos, "JUNK", std::uint32_t(*gapEnd - *idx1Pos - kChunkHeaderSize)) ||
            !writeIdx1(avi, temp, o, *idx1Pos, idx1Entries, kChunkHeaderSize, block) ||
            (*gapEnd >= newEnd + kChunkHeaderSize &&
             !writeChunkHeaderAt(avi, newEnd, "JUNK", std::uint32_t(*gapEnd - newEnd - kChunkHeaderSize))) ||
            !writeChunkHeaderAt(avi, *idx1Pos, "idx1", std::uint32_t(idx1Entries * AVIINDEXENTRY::kSize))) {
            return CommitResult::FileWriteFailed;
        }
    } else if (idx1Pos && !(single && needTail) && !idx1HoldsExactly(avi, temp, o, *idx1Pos, o.oldIdx1Size, block)) {
        // The first segment's idx1 where it was; a JUNK header over the rest
        // of a longer old one goes first, as in a classic commit.
        const std::uint64_t newEnd = *idx1Pos + kChunkHeaderSize + idx1Entries * AVIINDEXENTRY::kSize;
        const std::uint64_t oldEnd = *idx1Pos + kChunkHeaderSize + o.oldIdx1Size;
        if (oldEnd >= newEnd + kChunkHeaderSize &&
            !writeChunkHeaderAt(avi, newEnd, "JUNK", std::uint32_t(oldEnd - newEnd - kChunkHeaderSize))) {
            return CommitResult::FileWriteFailed;
        }
        if (!writeIdx1(avi, temp, o, *idx1Pos, idx1Entries, 0, block)) return CommitResult::FileWriteFailed;
    }

    // A segment whose header was destroyed gets a new one (the bytes there
    // were no chunk); a JUNK header covers what lies between it and the
    // segment's first chunk.
    for (std::size_t i = 0; i < o.segments.size(); ++i) {
        const OdmlSegment& seg = o.segments[i];
        if (!seg.headerLost) continue;
        std::uint64_t firstChunk = segEnds[i];
        for (const SegmentStreamTally& t : seg.streams) {
            if (t.chunks > 0) firstChunk = std::min(firstChunk, t.firstChunkPos);
        }
        const std::uint64_t junkAt = seg.riffPos + OdmlSegmentHeader::kSize;
        if (firstChunk >= junkAt + kChunkHeaderSize &&
            !writeChunkHeaderAt(avi, junkAt, "JUNK", std::uint32_t(firstChunk - junkAt - kChunkHeaderSize))) {
            return CommitResult::FileWriteFailed;
        }
        OdmlSegmentHeader h;
        std::memcpy(&h.bytes[0], "RIFF", 4);
        std::memcpy(&h.bytes[OdmlSegmentHeader::kFormType], "AVIX", 4);
        std::memcpy(&h.bytes[OdmlSegmentHeader::kListId], "LIST", 4);
        std::memcpy(&h.bytes[OdmlSegmentHeader::kMoviListType], "movi", 4);
        storeLE32(&h.bytes[OdmlSegmentHeader::kRiffSize], std::uint32_t(segEnds[i] - seg.riffPos - kChunkHeaderSize));
        storeLE32(&h.bytes[OdmlSegmentHeader::kMoviSize], std::uint32_t(segEnds[i] - seg.moviListType));
        if (!writeAt(avi, seg.riffPos, h.bytes.data(), h.bytes.size())) return CommitResult::FileWriteFailed;
    }

    // Each stream's super index in its space: one entry per standard index,
    // the unused slots zero. A reserved JUNK chunk becomes the "indx" last.
    // A stream whose standard indexes do not fit gets none: a stale super
    // index would point readers at wrong chunks, so an "indx" there becomes JUNK.
    for (std::size_t k = 0; k < streamCount; ++k) {
        const auto& space = headers.streams[k].superIndex;
        if (!space || plans[k].writers) continue;
        const StreamPlan& p = plans[k];
        if (p.unindexed) {
            if (!space->isWholeJunk && !writeAt(avi, space->pos, "JUNK", 4)) return CommitResult::FileWriteFailed;
            continue;
        }
        OdmlIndexHeader h;
        char ckid[4] = {char('0' + k / 10), char('0' + k % 10), 'd', 'c'};
        if (!p.indexes.empty()) std::memcpy(ckid, p.indexes.front().ckid, 4);
        h.set(AVISUPERINDEX_ENTRY::kLongsPerEntry, AVI_INDEX_OF_INDEXES, std::uint32_t(p.indexes.size()), ckid);
        avi.seek(space->pos + kChunkHeaderSize);
        if (!avi.write(h.bytes.data(), h.bytes.size())) return CommitResult::FileWriteFailed;
        for (const PlannedIndex& ix : p.indexes) {
            const std::uint32_t duration = p.haveBlock ? lengthOf(p.block, ix.chunks, ix.bytes) : ix.chunks;
            const auto e = AVISUPERINDEX_ENTRY::make(ix.pos, ix.chunkSize(), duration);
            if (!avi.write(e.bytes.data(), e.bytes.size())) return CommitResult::FileWriteFailed;
        }
        const std::vector<std::uint8_t> zeros((space->slots() - p.indexes.size()) * AVISUPERINDEX_ENTRY::kSize, 0);
        if (!zeros.empty() && !avi.write(zeros.data(), zeros.size())) return CommitResult::FileWriteFailed;
        if (space->isJunk && !writeAt(avi, space->pos, "indx", 4)) return CommitResult::FileWriteFailed;
    }

    // The segments tile the file: each RIFF ends where the next begins, the
    // last where its content ends; each movi list runs to its RIFF's end,
    // the first one's to its idx1.
    for (std::size_t i = 0; i < o.segments.size(); ++i) {
        const OdmlSegment& seg = o.segments[i];
        std::uint64_t moviEnd = segEnds[i];
        if (i == 0 && idx1Pos && *idx1Pos < segEnds[0] && *idx1Pos > seg.moviListType) moviEnd = *idx1Pos;
        avi.seek(seg.riffPos + kRiffSizeOffset);
        if (!writeLE32(avi, std::uint32_t(segEnds[i] - seg.riffPos - kChunkHeaderSize))) {
            return CommitResult::FileWriteFailed;
        }
        avi.seek(seg.moviListType - 4);
        if (!writeLE32(avi, std::uint32_t(moviEnd - seg.moviListType))) return CommitResult::FileWriteFailed;
    }

    // Header counts: dmlh holds all video frames, the main header those of
    // the first segment (as writers do), each stream header its whole length.
    if (headers.dmlhDataPos) {
        std::uint32_t recorded = 0;
        avi.seek(*headers.dmlhDataPos);
        readSize(avi, recorded);
        avi.seek(*headers.dmlhDataPos);
        if (!writeLE32(avi, dmlhTotal(avi.eof() ? s.videoFrameCount : recorded, s, plans))) {
            return CommitResult::FileWriteFailed;
        }
        if (headers.odmlJunkPos && !writeAt(avi, *headers.odmlJunkPos, "LIST", 4)) {
            return CommitResult::FileWriteFailed;
        }
    }
    MainAVIHeader main;
    avi.seek(kMainHeaderOffset);
    avi.read(main.bytes.data(), main.bytes.size());
    main.setDwTotalFrames(o.segments[0].videoFrames);
    main.setDwFlags(main.dwFlags() | MainAVIHeader::AVIF_HASINDEX);
    if (!writeAt(avi, kMainHeaderOffset, main.bytes.data(), main.bytes.size())) return CommitResult::FileWriteFailed;
    for (std::size_t k = 0; k < streamCount; ++k) {
        StreamPlan& p = plans[k];
        if (!p.haveBlock) continue;
        const ChunkId type = ChunkId::fromBytes(&p.block.bytes[StreamHeaderBlock::kFccType]);
        if (!type.is("vids") && !type.is("auds")) continue;
        const StreamTally t = k < kMaxStreams ? s.tallies[k] : StreamTally{};
        p.block.setDwLength(keptLength(p.block, p.block.dwLength(), lengthOf(p.block, t.chunks, t.bytes)));
        if (!writeAt(avi, headers.streams[k].streamHeaderPos, p.block.bytes.data(), p.block.bytes.size())) {
            return CommitResult::FileWriteFailed;
        }
    }
    if (!avi.sync()) return CommitResult::FileWriteFailed;
    return CommitResult::Done;
}

}  // namespace quorvel::rebuild
