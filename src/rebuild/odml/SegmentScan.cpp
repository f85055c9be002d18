#include "rebuild/odml/SegmentScan.h"

#include <algorithm>
#include <cstring>

#include "avi/AviLayout.h"
#include "avi/OdmlHeaders.h"
#include "avi/OdmlLayout.h"
#include "avi/StreamReads.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/streams/DataChunkId.h"
#include "rebuild/streams/KeyframeFlag.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

[[nodiscard]] bool isStdIndexId(const ChunkId& id) noexcept {
    return id.bytes[0] == 'i' && id.bytes[1] == 'x' && isIdDigit(std::uint8_t(id.bytes[2])) &&
           isIdDigit(std::uint8_t(id.bytes[3]));
}

void startSegment(OdmlScan& o, std::uint64_t riffPos, std::uint64_t moviListType, std::uint32_t recordedRiffSize,
                  bool headerLost) {
    OdmlSegment seg;
    seg.riffPos = riffPos;
    seg.moviListType = moviListType;
    seg.recordedRiffSize = recordedRiffSize;
    seg.headerLost = headerLost;
    seg.firstEntry = o.entryCount;
    o.segments.push_back(seg);
}

// Positions already judged, from the last one down, each with its verdict.
using Judged = std::vector<std::pair<std::uint64_t, bool>>;

// Whether the chain of index and JUNK chunks from `pos` runs to the end of
// the file (less than a chunk header left), where a repair puts its new
// standard indexes. A chain that reaches a position judged already takes its
// verdict; `steps` bounds the reads of all chains together.
[[nodiscard]] bool chainEndsTheFile(Stream& file, std::uint64_t pos, std::uint64_t fileSize, const Judged& judged,
                                    std::size_t& steps) {
    for (std::uint64_t p = pos; p + kChunkHeaderSize <= fileSize; --steps) {
        if (steps == 0) return false;
        const auto it = std::lower_bound(judged.rbegin(), judged.rend(), p,
                                         [](const auto& j, std::uint64_t at) { return j.first < at; });
        if (p != pos && it != judged.rend() && it->first == p) return it->second;
        ChunkId id;
        std::uint32_t size = 0;
        file.seek(p);
        readChunkId(file, id);
        readSize(file, size);
        const std::uint64_t end = p + kChunkHeaderSize + size;
        if (file.eof() || end > fileSize || !(isStdIndexId(id) || id.is("idx1") || id.is("JUNK"))) return false;
        p = end + (size & 1);
    }
    return true;
}

// Of the indexes at `named` (sorted), those among the index chunks that end
// the file. Only there are they those a repair writes: it rewrites the super
// indexes and the first segment's movi size, and a standard index or idx1 it
// leaves elsewhere may lose its name or its place, so a chunk across it would
// be taken the next time.
std::vector<std::uint64_t> indexesAtTheEnd(Stream& file, const std::vector<std::uint64_t>& named,
                                           std::uint64_t fileSize) {
    Judged judged;
    std::size_t steps = 4 * OdmlScan::kMaxNamedIndexes;
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
        if (!judged.empty() && judged.back().first == *it) continue;
        judged.emplace_back(*it, chainEndsTheFile(file, *it, fileSize, judged, steps));
    }
    std::vector<std::uint64_t> out;
    for (auto it = judged.rbegin(); it != judged.rend(); ++it) {
        if (it->second) out.push_back(it->first);
    }
    return out;
}

// The standard indexes the super indexes name that the file holds as "ix##"
// chunks (at most kMaxNamedIndexes of them), and the first segment's idx1
// where its recorded movi size puts it: those of them at the end of the file.
std::vector<std::uint64_t> keptIndexes(const RebuildState& s, std::uint64_t fileSize) {
    Stream& file = *s.aviFile;
    std::vector<std::uint64_t> out;
    if (s.recordedIndexPos) out.push_back(*s.recordedIndexPos);
    for (const StreamListInfo& info : s.odml.headers.streams) {
        if (!info.superIndex || info.superIndex->isJunk) continue;
        OdmlIndexHeader h;
        file.seek(info.superIndex->pos + kChunkHeaderSize);
        file.read(h.bytes.data(), h.bytes.size());
        const std::uint32_t n = std::min(h.nEntriesInUse(), info.superIndex->slotCount());
        for (std::uint32_t i = 0; !file.eof() && i < n && out.size() < OdmlScan::kMaxNamedIndexes; ++i) {
            AVISUPERINDEX_ENTRY e;
            file.seek(info.superIndex->pos + kChunkHeaderSize + OdmlIndexHeader::kSize + std::uint64_t(i) * e.kSize);
            file.read(e.bytes.data(), e.bytes.size());
            ChunkId id;
            if (file.eof() || e.qwOffset() + kChunkHeaderSize > fileSize) continue;
            file.seek(e.qwOffset());
            readChunkId(file, id);
            if (!file.eof() && isStdIndexId(id)) out.push_back(e.qwOffset());
        }
    }
    std::sort(out.begin(), out.end());
    return indexesAtTheEnd(file, out, fileSize);
}

[[nodiscard]] std::uint64_t recordedEndOf(const OdmlSegment& seg) noexcept {
    return seg.riffPos + kChunkHeaderSize + seg.recordedRiffSize;
}

// Whether a place no chunk holds lies inside (from, to): an index a repair
// keeps where it is (keptIndexes), the segment header that made the file
// OpenDML, or a segment header where the current segment's RIFF size ends.
// Also where the file has grown behind a chunk cut short (by the indexes a
// repair appended, for one), and a repair's tail behind such a chunk would
// cover the header; a repair writes the sizes that lead to each header.
[[nodiscard]] bool runsAcrossKeptPlace(RebuildState& s, std::uint64_t from, std::uint64_t to) {
    const std::vector<std::uint64_t>& kept = s.odml.keptIndexes;
    const auto it = std::upper_bound(kept.begin(), kept.end(), from);
    const auto across = [&](std::uint64_t at) { return from < at && to > at; };
    const auto header = s.odml.layoutHeader;
    const std::uint64_t recordedEnd = recordedEndOf(s.odml.segments.back());
    return (it != kept.end() && *it < to) || (header && across(*header)) ||
           (across(recordedEnd) && isSegmentHeaderAt(*s.aviFile, recordedEnd));
}

// A step over a chunk the scan trusts: it ends inside the file.
void stepTo(OdmlScan& o, std::uint64_t end) {
    o.pos = end;
    o.trustedEnd = end;
    o.lostHeaderAt.reset();
}

// Searches behind the invalid id at pos for the next place the scan can go
// on, from the next byte: a data chunk id (found by its pair 'w'/'d' then
// 'b'/'c'), a segment header ("RIFF" with "AVIX" 8 bytes on), an index chunk
// ("ix##", "idx1"). So a header the commit restored a few bytes in front of a
// chunk is no reason for the next scan to miss it. Moves pos there; false when
// none is left.
[[nodiscard]] bool resynchroniseInSegments(RebuildState& s) {
    OdmlScan& o = s.odml;
    Stream& file = *s.aviFile;
    std::uint8_t* buf = s.scanBuffer.data();
    const std::size_t blockSize = s.scanBuffer.size();
    constexpr std::size_t kOverlap = 11;  // a match may begin this far in front of a block's end
    std::uint64_t blockPos = o.pos + 1;
    for (;;) {
        file.seek(blockPos);
        const std::size_t got = file.read(buf, blockSize);
        const bool metEnd = file.eof();
        const std::size_t last = metEnd ? got : (got > kOverlap ? got - kOverlap : 0);
        for (std::size_t i = 0; i < last; ++i) {
            const std::uint8_t c = buf[i];
            std::optional<std::uint64_t> at;
            if (i + 1 < got && isDataPairFirst(c) && isDataPairSecond(buf[i + 1]) && blockPos + i >= o.pos + 3) {
                at = blockPos + i - 2;  // the pair ends an id that begins 2 bytes in front of it
            } else if (c == 'R' && i + 12 <= got && std::memcmp(buf + i, "RIFF", 4) == 0 &&
                       std::memcmp(buf + i + 8, "AVIX", 4) == 0) {
                at = blockPos + i;
            } else if (c == 'i' && i + 4 <= got &&
                       (std::memcmp(buf + i, "idx1", 4) == 0 ||
                        (buf[i + 1] == 'x' && isIdDigit(buf[i + 2]) && isIdDigit(buf[i + 3])))) {
                at = blockPos + i;
            }
            if (at) {
                o.pos = *at;
                return true;
            }
        }
        if (metEnd || got <= kOverlap) return false;
        blockPos += got - kOverlap;
    }
}

// From an index cut short at pos: the next segment header behind it, alone,
// as invalid data in front of it; false when there is none.
[[nodiscard]] bool skipToSegmentHeader(RebuildState& s, WindowOperations& window) {
    OdmlScan& o = s.odml;
    Stream& file = *s.aviFile;
    std::uint8_t* buf = s.scanBuffer.data();
    const std::size_t blockSize = s.scanBuffer.size();
    for (std::uint64_t blockPos = o.pos + kChunkHeaderSize;;) {
        file.seek(blockPos);
        const std::size_t got = file.read(buf, blockSize);
        for (std::size_t i = 0; i + OdmlSegmentHeader::kSize <= got; ++i) {
            if (buf[i] != 'R' || !isSegmentHeader(buf + i)) continue;
            if (o.pos >= o.reportedUntil) window.addLogLine(invalidDataLine(s.videoFrameCount));
            s.invalidStretches.note(o.pos, blockPos + i);
            o.pos = blockPos + i;
            return true;
        }
        if (file.eof() || got < OdmlSegmentHeader::kSize) return false;
        blockPos += got - (OdmlSegmentHeader::kSize - 1);
    }
}

void invalidData(RebuildState& s, WindowOperations& window) {
    OdmlScan& o = s.odml;
    if (o.pos >= o.reportedUntil) window.addLogLine(invalidDataLine(s.videoFrameCount));
    if (o.pos == o.trustedEnd && !o.segments.empty() && o.pos == recordedEndOf(o.segments.back()) &&
        o.pos > o.segments.back().moviListType) {
        o.lostHeaderAt = o.pos;
    }
    const std::uint64_t from = o.pos;
    s.sync.noteInvalid(from, s.entryCount);
    const bool found = resynchroniseInSegments(s);
    s.invalidStretches.note(from, found ? o.pos : o.fileSize);
    if (!found) o.over = true;
}

// Whether a data chunk at the scan's position whose data end at dataEnd is
// whole and no damage: its data all in the file (its pad byte or not: a cut
// can take just that byte, and the commit puts it back), across no place a
// chunk never holds.
[[nodiscard]] bool isTrustedDataChunk(RebuildState& s, std::uint64_t dataEnd) {
    return dataEnd <= s.odml.fileSize && !runsAcrossKeptPlace(s, s.odml.pos, dataEnd);
}

// Where the scan goes on behind a data chunk whose data end at dataEnd: the
// next even offset, but a segment header right behind the data of a chunk at
// an odd offset is where the scan goes on, not the byte behind it.
[[nodiscard]] std::uint64_t resumeBehindData(Stream& file, std::uint64_t dataEnd) {
    if ((dataEnd & 1) != 0 && isSegmentHeaderAt(file, dataEnd)) return dataEnd;
    return dataEnd + (dataEnd & 1);
}

// Chunks behind a destroyed segment header open the segment it began. The
// header the commit writes there ends right at the first chunk when what
// lies between could hold no JUNK chunk: a next scan must not have to
// resynchronise across it.
void openSegmentBehindLostHeader(OdmlScan& o) {
    if (o.lostHeaderAt && o.pos >= *o.lostHeaderAt + OdmlSegmentHeader::kSize) {
        std::uint64_t at = *o.lostHeaderAt;
        const std::uint64_t gap = o.pos - (at + OdmlSegmentHeader::kSize);
        if (gap > 0 && gap < kChunkHeaderSize) at = o.pos - OdmlSegmentHeader::kSize;
        startSegment(o, at, at + OdmlSegmentHeader::kMoviListType, 0, true);
    }
    o.lostHeaderAt.reset();
}

// Counts the data chunk at the scan's position in its segment and stream and
// appends its entry to the temporary index.
void countDataChunk(RebuildState& s, std::uint32_t flags) {
    OdmlScan& o = s.odml;
    OdmlSegment& seg = o.segments.back();
    // An idx1 in front of data chunks of its segment is none the segment's readers use.
    if (o.segments.size() == 1) o.oldIdx1Pos.reset();
    const std::size_t n = streamNumberOf(s.chunkId);
    if (seg.streams.size() <= n) seg.streams.resize(n + 1);
    SegmentStreamTally& st = seg.streams[n];
    if (st.chunks == 0) {
        st.firstChunkPos = o.pos;
        std::memcpy(st.ckid, s.chunkId.data(), 4);
    }
    ++st.chunks;
    st.bytes += s.chunkSize;
    st.lastChunkEnd = o.pos + kChunkHeaderSize + s.chunkSize;
    ++seg.entries;
    ++o.entryCount;
    ++s.entryCount;
    if (s.chunkId.bytes[2] == 'd') {
        ++s.videoFrameCount;
        ++seg.videoFrames;
    }
    s.tallies[n].count(o.pos + kChunkHeaderSize, s.chunkSize);
    const auto entry = OdmlTempEntry::make(s.chunkId.data(), flags, o.pos, s.chunkSize);
    if (!s.tempFile->write(entry.bytes.data(), entry.bytes.size())) s.tempWriteFailed = true;
}

// The data chunk whose id was read at the scan's position; false when it is
// damage (invalid data).
[[nodiscard]] bool takeDataChunk(RebuildState& s) {
    OdmlScan& o = s.odml;
    readSize(*s.aviFile, s.chunkSize);
    const std::uint32_t flags =
        readFirstDataAndKeyframeFlag(*s.aviFile, s.streams, s.chunkId, s.chunkSize, s.firstDataByte);
    const std::uint64_t dataEnd = o.pos + kChunkHeaderSize + s.chunkSize;
    if (!isTrustedDataChunk(s, dataEnd)) return false;
    const std::uint64_t next = resumeBehindData(*s.aviFile, dataEnd);
    openSegmentBehindLostHeader(o);
    s.sync.noteChunk(o.pos, next);
    countDataChunk(s, flags);
    stepTo(o, next);
    o.lastDataEnd = next;
    o.segments.back().dataEnd = next;
    return true;
}

// The index or JUNK chunk whose id was read at the scan's position: stepped
// over when whole; false when it is damage (invalid data).
[[nodiscard]] bool takeIndexOrJunk(RebuildState& s, WindowOperations& window) {
    OdmlScan& o = s.odml;
    const ChunkId& id = s.chunkId;
    std::uint32_t size = 0;
    readSize(*s.aviFile, size);
    const std::uint64_t end = o.pos + kChunkHeaderSize + size;
    const bool trusted = !s.aviFile->eof() && end <= o.fileSize && !runsAcrossKeptPlace(s, o.pos, end);
    if (id.is("JUNK")) {
        // Right behind the first segment's idx1 (where the scan went on behind
        // its pad byte): a commit that writes a shorter idx1 there covers the
        // rest of the old one and this JUNK with one JUNK header.
        const bool behindIdx1 =
            o.oldIdx1Pos && o.pos == *o.oldIdx1Pos + kChunkHeaderSize + o.oldIdx1Size + (o.oldIdx1Size & 1);
        if (trusted && behindIdx1) o.junkBehindIdx1End = end;
        if (trusted) stepTo(o, end);
        return trusted;
    }
    if (!trusted) {
        // An index cut short (a writer's, or one of a commit that did not
        // end) ends the scan: its entries are no chunks. Only a segment
        // header behind it goes on, so that the segment is not lost. So does
        // one whose size runs across a place no chunk holds: the file grew
        // behind one cut short (by a repair's tail).
        if (!skipToSegmentHeader(s, window)) o.over = true;
        return true;
    }
    if (id.is("idx1")) {
        if (o.segments.size() == 1) {  // the last one behind the first segment's data
            o.oldIdx1Pos = o.pos;
            o.oldIdx1Size = size;
            o.junkBehindIdx1End = 0;
        }
    } else if (o.oldStdIndexes.size() < OdmlScan::kMaxOldStdIndexes) {
        o.oldStdIndexes.push_back({o.pos, size, std::uint32_t((id.bytes[2] - '0') * 10 + (id.bytes[3] - '0'))});
    }
    stepTo(o, end + (size & 1));
    return true;
}

// A segment header at the scan's position opens its segment; false when the
// "RIFF" read there begins none.
[[nodiscard]] bool takeSegmentHeader(RebuildState& s) {
    OdmlScan& o = s.odml;
    OdmlSegmentHeader h;
    s.aviFile->seek(o.pos);
    s.aviFile->read(h.bytes.data(), h.bytes.size());
    if (s.aviFile->eof() || !isSegmentHeader(h.bytes.data())) return false;
    startSegment(o, o.pos, o.pos + OdmlSegmentHeader::kMoviListType, loadLE32(&h.bytes[OdmlSegmentHeader::kRiffSize]),
                 false);
    stepTo(o, o.pos + OdmlSegmentHeader::kSize);
    return true;
}

}  // namespace

bool isSegmentHeader(const std::uint8_t* b) noexcept {
    return std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + OdmlSegmentHeader::kFormType, "AVIX", 4) == 0 &&
           std::memcmp(b + OdmlSegmentHeader::kListId, "LIST", 4) == 0 &&
           std::memcmp(b + OdmlSegmentHeader::kMoviListType, "movi", 4) == 0;
}

bool isSegmentHeaderAt(Stream& file, std::uint64_t pos) {
    OdmlSegmentHeader h;
    file.seek(pos);
    file.read(h.bytes.data(), h.bytes.size());
    return !file.eof() && isSegmentHeader(h.bytes.data());
}

void beginSegmentScan(RebuildState& s, std::optional<std::uint64_t> segmentHeader) {
    s.aviFile->setPositionLimit(kOdmlPositionLimit);
    s.tempFile->setPositionLimit(kOdmlPositionLimit);  // 20 bytes an entry: past 4 GiB in a huge file
    s.odml = OdmlScan{};
    OdmlScan& o = s.odml;
    o.fileSize = s.aviFile->size().value_or(0);
    o.headers = readOdmlHeaders(*s.aviFile);
    o.keptIndexes = keptIndexes(s, o.fileSize);
    std::uint32_t riffSize = 0;
    s.aviFile->seek(kRiffSizeOffset);
    readSize(*s.aviFile, riffSize);
    startSegment(o, 0, s.moviStart, riffSize, false);
    o.layoutHeader = segmentHeader;
    if (!o.layoutHeader && isSegmentHeaderAt(*s.aviFile, recordedEndOf(o.segments[0]))) {
        o.layoutHeader = recordedEndOf(o.segments[0]);
    }
    o.pos = std::uint64_t(s.moviStart) + 4;
    o.trustedEnd = o.pos;
    o.lastDataEnd = o.pos;
    s.entryCount = 0;
    s.videoFrameCount = 0;
    s.tallies = {};
    s.tempFile->seek(TempIndexFile::kFirstEntryOffset);
}

std::int32_t segmentScanProgress(const RebuildState& s) noexcept {
    const OdmlScan& o = s.odml;
    if (o.fileSize == 0) return 0;
    return std::int32_t(std::min<std::uint64_t>(100, o.pos / std::max<std::uint64_t>(1, o.fileSize / 100)));
}

void segmentScanCycle(RebuildState& s, WindowOperations& window) {
    OdmlScan& o = s.odml;
    Stream& file = *s.aviFile;
    if (o.over) return;
    if (o.pos + 4 > o.fileSize) {
        o.over = true;
        return;
    }
    file.seek(o.pos);
    readChunkId(file, s.chunkId);
    if (file.eof()) {
        o.over = true;
        return;
    }
    const ChunkId& id = s.chunkId;
    bool taken = false;
    const std::uint64_t at = o.pos;
    if (id.is("RIFF")) {
        taken = takeSegmentHeader(s);
        if (taken) s.sync.noteHeader(at);
    } else if (id.is("LIST")) {
        taken = o.pos + 12 <= o.fileSize;
        if (taken) o.pos += 12;  // into the list, over its type
        if (taken) s.sync.noteHeader(at);
    } else if (id.is("JUNK") || id.is("idx1") || isStdIndexId(id)) {
        taken = takeIndexOrJunk(s, window);
        if (taken && o.pos != at) s.sync.noteHeader(at);
    } else if (isDataChunkId(id)) {
        taken = takeDataChunk(s);
    }
    if (!taken) invalidData(s, window);
}

}  // namespace quorvel::rebuild
