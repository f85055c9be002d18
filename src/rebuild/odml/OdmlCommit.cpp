#include "rebuild/odml/OdmlCommit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "avi/AviLayout.h"
#include "avi/OdmlLayout.h"
#include "avi/StreamWrites.h"
#include "rebuild/odml/OdmlCommitPlan.h"
#include "rebuild/odml/OdmlTempReader.h"
#include "rebuild/odml/SuperIndexRoom.h"
#include "rebuild/odml/WriterIndexes.h"
#include "rebuild/streams/MainHeaderPatch.h"
#include "rebuild/sync/SyncFills.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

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

// Writes the standard index `ix` at the stream's position, leaving out its
// first `skip` bytes (written last by the caller).
[[nodiscard]] bool writeStdIndex(const OdmlCommitFiles& f, const PlannedIndex& ix, std::size_t skip) {
    Stream& avi = f.avi;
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
    const std::uint64_t count = entriesOf(f.scan, ix, first);
    OdmlTempReader reader(f.temp, first, count, f.block);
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
[[nodiscard]] bool writeIdx1(const OdmlCommitFiles& f, std::uint64_t pos, std::uint64_t count, std::size_t skip) {
    Stream& avi = f.avi;
    std::uint8_t head[8];
    std::memcpy(head, "idx1", 4);
    storeLE32(head + 4, std::uint32_t(count * AVIINDEXENTRY::kSize));
    avi.seek(pos + skip);
    if (!avi.write(head + skip, sizeof head - skip)) return false;
    const std::uint64_t moviStart = f.scan.segments[0].moviListType;
    OdmlTempReader reader(f.temp, 0, count, f.block);
    OdmlTempEntry e;
    while (reader.next(e)) {
        const auto entry = AVIINDEXENTRY::make(reinterpret_cast<const char*>(e.bytes.data()), e.dwFlags(),
                                               std::uint32_t(e.qwPosition() - moviStart), e.dwSize());
        if (!avi.write(entry.bytes.data(), entry.bytes.size())) return false;
    }
    return !reader.failed();
}

// The tail behind the last data chunk. First one JUNK chunk over everything
// there, so that a run cut short from here on finds the same chunks again. It
// ends inside the file at each step: over the bytes there, then, once the
// file is extended by zeros (where no chunk can be found), over the whole
// tail. Last, its first 8 bytes, which end the JUNK chunk. Without a tail, a
// JUNK chunk closes the last segment behind its content.
[[nodiscard]] bool writeTail(const OdmlCommitFiles& f, const OdmlCommitPlan& plan) {
    Stream& avi = f.avi;
    const std::uint64_t fileSize = plan.fileSize;
    if (!plan.needTail) {
        return !plan.filler || writeChunkHeaderAt(avi, plan.contentEnd, "JUNK",
                                                  std::uint32_t(fileSize - plan.contentEnd - kChunkHeaderSize));
    }
    const std::uint64_t appendPos = plan.appendPos;
    const std::uint64_t junkEnd = std::min(std::max(fileSize, appendPos + kChunkHeaderSize), plan.coverEnd);
    if (!writeChunkHeaderAt(avi, appendPos, "JUNK", std::uint32_t(junkEnd - appendPos - kChunkHeaderSize))) {
        return false;
    }
    if (plan.coverEnd > junkEnd) {
        const std::uint8_t zero = 0;
        if (!writeAt(avi, plan.coverEnd - 1, &zero, 1) ||
            !writeChunkHeaderAt(avi, appendPos, "JUNK", std::uint32_t(plan.coverEnd - appendPos - kChunkHeaderSize))) {
            return false;
        }
    }
    for (std::size_t i = 0; i < plan.newIndexes.size(); ++i) {
        const PlannedIndex& ix = plan.newIndex(i);
        const std::size_t skip = ix.pos == appendPos ? kChunkHeaderSize : 0;
        if (!writeStdIndex(f, ix, skip)) return false;
    }
    if (plan.idx1InTail &&
        !writeIdx1(f, *plan.idx1Pos, plan.idx1Entries, *plan.idx1Pos == appendPos ? kChunkHeaderSize : 0)) {
        return false;
    }
    if (plan.filler &&
        !writeChunkHeaderAt(avi, plan.tailEnd, "JUNK", std::uint32_t(fileSize - plan.tailEnd - kChunkHeaderSize))) {
        return false;
    }
    if (plan.newIndexes.empty()) {
        return writeChunkHeaderAt(avi, appendPos, "idx1", std::uint32_t(plan.idx1Entries * AVIINDEXENTRY::kSize));
    }
    const PlannedIndex& first = plan.newIndex(0);
    const char id[4] = {'i', 'x', char('0' + first.stream / 10), char('0' + first.stream % 10)};
    return writeChunkHeaderAt(avi, appendPos, id, first.chunkSize() - kChunkHeaderSize);
}

// The first segment's idx1 outside the tail. In the gap in front of the
// second segment it is written as the tail is: a JUNK over the gap first, the
// idx1 header last. Where the old one was, a JUNK header over the rest of a
// longer old one goes first, as in a classic commit.
[[nodiscard]] bool writeFirstIdx1(const OdmlCommitFiles& f, const OdmlCommitPlan& plan) {
    Stream& avi = f.avi;
    if (!plan.idx1Pos || plan.idx1InTail) return true;
    const std::uint64_t pos = *plan.idx1Pos;
    const std::uint64_t newEnd = pos + kChunkHeaderSize + plan.idx1Entries * AVIINDEXENTRY::kSize;
    if (plan.gapEnd) {
        const std::uint64_t gapEnd = *plan.gapEnd;
        return writeChunkHeaderAt(avi, pos, "JUNK", std::uint32_t(gapEnd - pos - kChunkHeaderSize)) &&
               writeIdx1(f, pos, plan.idx1Entries, kChunkHeaderSize) &&
               (gapEnd < newEnd + kChunkHeaderSize ||
                writeChunkHeaderAt(avi, newEnd, "JUNK", std::uint32_t(gapEnd - newEnd - kChunkHeaderSize))) &&
               writeChunkHeaderAt(avi, pos, "idx1", std::uint32_t(plan.idx1Entries * AVIINDEXENTRY::kSize));
    }
    if (!plan.rewriteOldIdx1) return true;
    const std::uint64_t junkEnd = plan.idx1RestJunkEnd;
    return (junkEnd == 0 ||
            writeChunkHeaderAt(avi, newEnd, "JUNK", std::uint32_t(junkEnd - newEnd - kChunkHeaderSize))) &&
           writeIdx1(f, pos, plan.idx1Entries, 0);
}

// A segment whose header was destroyed gets a new one (the bytes there were
// no chunk); a JUNK header covers what lies between it and its first chunk.
[[nodiscard]] bool writeLostSegmentHeaders(RebuildState& s, const OdmlCommitPlan& plan) {
    const OdmlScan& o = s.odml;
    for (std::size_t i = 0; i < o.segments.size(); ++i) {
        const OdmlSegment& seg = o.segments[i];
        if (!seg.headerLost) continue;
        std::uint64_t firstChunk = plan.segEnds[i];
        for (const SegmentStreamTally& t : seg.streams) {
            if (t.chunks > 0) firstChunk = std::min(firstChunk, t.firstChunkPos);
        }
        const std::uint64_t junkAt = seg.riffPos + OdmlSegmentHeader::kSize;
        if (firstChunk >= junkAt + kChunkHeaderSize &&
            !writeChunkHeaderAt(*s.aviFile, junkAt, "JUNK", std::uint32_t(firstChunk - junkAt - kChunkHeaderSize))) {
            return false;
        }
        OdmlSegmentHeader h;
        std::memcpy(&h.bytes[0], "RIFF", 4);
        std::memcpy(&h.bytes[OdmlSegmentHeader::kFormType], "AVIX", 4);
        std::memcpy(&h.bytes[OdmlSegmentHeader::kListId], "LIST", 4);
        std::memcpy(&h.bytes[OdmlSegmentHeader::kMoviListType], "movi", 4);
        storeLE32(&h.bytes[OdmlSegmentHeader::kRiffSize],
                  std::uint32_t(plan.segEnds[i] - seg.riffPos - kChunkHeaderSize));
        storeLE32(&h.bytes[OdmlSegmentHeader::kMoviSize], std::uint32_t(plan.segEnds[i] - seg.moviListType));
        if (!writeAt(*s.aviFile, seg.riffPos, h.bytes.data(), h.bytes.size())) return false;
    }
    return true;
}

// Each stream's super index in its space: one entry per standard index, the
// unused slots zero. A reserved JUNK chunk becomes the "indx" last. A stream
// whose standard indexes do not fit, or whose "indx" is too small for its
// header, gets none: a stale super index would point readers at wrong chunks,
// so an "indx" there becomes JUNK. A writer's own that lists every chunk stays.
[[nodiscard]] bool writeSuperIndexes(Stream& avi, const OdmlCommitPlan& plan) {
    for (std::size_t k = 0; k < plan.streams.size(); ++k) {
        const auto& space = plan.headers.streams[k].superIndex;
        const StreamPlan& p = plan.streams[k];
        if (!space || p.writers) continue;
        if (p.unindexed || !space->holdsHeader()) {
            if (!space->isWholeJunk && !writeAt(avi, space->pos, "JUNK", 4)) return false;
            continue;
        }
        OdmlIndexHeader h;
        char ckid[4] = {char('0' + k / 10), char('0' + k % 10), 'd', 'c'};
        if (!p.indexes.empty()) std::memcpy(ckid, p.indexes.front().ckid, 4);
        h.set(AVISUPERINDEX_ENTRY::kLongsPerEntry, AVI_INDEX_OF_INDEXES, std::uint32_t(p.indexes.size()), ckid);
        avi.seek(space->pos + kChunkHeaderSize);
        if (!avi.write(h.bytes.data(), h.bytes.size())) return false;
        for (const PlannedIndex& ix : p.indexes) {
            const auto e = AVISUPERINDEX_ENTRY::make(ix.pos, ix.chunkSize(), ix.duration);
            if (!avi.write(e.bytes.data(), e.bytes.size())) return false;
        }
        const std::vector<std::uint8_t> zeros((space->slotCount() - p.indexes.size()) * AVISUPERINDEX_ENTRY::kSize, 0);
        if (!zeros.empty() && !avi.write(zeros.data(), zeros.size())) return false;
        if (space->isJunk && !writeAt(avi, space->pos, "indx", 4)) return false;
    }
    return true;
}

// The segments tile the file: each RIFF ends where the next begins, the last
// where its content ends; each movi list runs to its RIFF's end, the first
// one's to its idx1.
[[nodiscard]] bool writeSegmentSizes(RebuildState& s, const OdmlCommitPlan& plan) {
    Stream& avi = *s.aviFile;
    for (std::size_t i = 0; i < s.odml.segments.size(); ++i) {
        const OdmlSegment& seg = s.odml.segments[i];
        const std::uint64_t end = plan.segEnds[i];
        std::uint64_t moviEnd = end;
        if (i == 0 && plan.idx1Pos && *plan.idx1Pos < end && *plan.idx1Pos > seg.moviListType) moviEnd = *plan.idx1Pos;
        avi.seek(seg.riffPos + kRiffSizeOffset);
        if (!writeLE32(avi, std::uint32_t(end - seg.riffPos - kChunkHeaderSize))) return false;
        avi.seek(seg.moviListType - 4);
        if (!writeLE32(avi, std::uint32_t(moviEnd - seg.moviListType))) return false;
    }
    return true;
}

// dmlh (a writer's placeholder JUNK becomes the LIST "odml"), the main
// header's frames of the first segment and AVIF_HASINDEX, each stream header's
// length and a writer's placeholders. Only the length field (and the filled ones) is written: a stream header of 56 bytes ends
// in front of the block's last 8, which may be the id of a super index space
// the commit has just named.
[[nodiscard]] bool writeHeaderCounts(Stream& avi, const OdmlCommitPlan& plan) {
    const OdmlHeaders& headers = plan.headers;
    if (plan.dmlhTotal) {
        avi.seek(*headers.dmlhDataPos);
        if (!writeLE32(avi, *plan.dmlhTotal)) return false;
        if (headers.odmlJunkPos && !writeAt(avi, *headers.odmlJunkPos, "LIST", 4)) return false;
    }
    if (!patchMainHeader(avi, plan.firstSegmentFrames, plan.allIndexed)) return false;
    for (std::size_t k = 0; k < plan.streams.size(); ++k) {
        const StreamPlan& p = plan.streams[k];
        if (!writeFills(avi, p.fills)) return false;
        if (!p.dwLength) continue;
        avi.seek(headers.streams[k].streamHeaderPos + StreamHeaderBlock::kDwLength);
        if (!writeLE32(avi, *p.dwLength)) return false;
    }
    return true;
}

}  // namespace

CommitResult commitOdml(RebuildState& s) {
    if (s.tempWriteFailed || !s.tempFile->flush()) return CommitResult::TempWriteFailed;
    std::vector<std::uint8_t> block;  // every read of the temporary index goes through it
    // A header with no room for the super indexes is laid out anew first; the
    // plan takes it as it is then. The scan's record stays as the scan found
    // the file: a commit may run on a preview before it runs on the file.
    OdmlHeaders headers = s.odml.headers;
    if (makeSuperIndexRoom(*s.aviFile, s.odml, headers) == SuperIndexRoomResult::WriteFailed) {
        return CommitResult::FileWriteFailed;
    }
    const OdmlCommitFiles files{*s.aviFile, *s.tempFile, s.odml, block};
    const std::optional<OdmlCommitPlan> plan = planOdmlCommit(s, headers, files);
    if (!plan) return CommitResult::FileWriteFailed;
    Stream& avi = *s.aviFile;
    if (!avi.reserve(plan->writtenEnd)) return CommitResult::FileWriteFailed;
    // The pad byte of a last chunk that a cut took, so that the segment ends inside the file.
    const std::uint8_t zero = 0;
    if (s.odml.lastDataEnd > plan->fileSize && !writeAt(avi, plan->fileSize, &zero, 1)) {
        return CommitResult::FileWriteFailed;
    }
    const bool written = writeSyncFills(s) && writeTail(files, *plan) && writeFirstIdx1(files, *plan) &&
                         writeLostSegmentHeaders(s, *plan) && writeSuperIndexes(avi, *plan) &&
                         writeSegmentSizes(s, *plan) && writeHeaderCounts(avi, *plan);
    if (!written || !avi.sync()) return CommitResult::FileWriteFailed;
    return CommitResult::Done;
}

}  // namespace quorvel::rebuild
