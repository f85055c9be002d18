#include "rebuild/classic/MoviScan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "avi/AviLayout.h"
#include "storage/FilePosition.h"
#include "avi/StreamReads.h"
#include "rebuild/classic/IndexChunkStep.h"
#include "rebuild/streams/KeyframeFlag.h"
#include "rebuild/streams/KeyframeRule.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/state/StreamPlace.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

// Seeks to the id at scanOffset and reads it; false when the read met the end.
[[nodiscard]] bool readIdAtScanOffset(RebuildState& s) {
    s.aviFile->seek(filePosition(s.moviStart, s.scanOffset));
    readChunkId(*s.aviFile, s.chunkId);
    return !s.aviFile->eof();
}

[[nodiscard]] std::uint64_t fileSizeOf(Stream& file) { return file.size().value_or(0); }

constexpr std::uint8_t kOldIndexId[4] = {'i', 'd', 'x', '1'};

enum class Skip { None, Applied, IndexChunk, IndexCut, Untrusted };

// A chunk cannot hold the index that lies where the recorded movi size puts
// it: a size that reaches across it is no size to trust, also where the file
// has grown behind it (by an index appended, for one).
[[nodiscard]] bool runsAcrossRecordedIndex(const RebuildState& s, std::uint64_t chunkEnd) noexcept {
    const std::uint64_t at = filePosition(s.moviStart, s.scanOffset);
    return s.recordedIndexPos && at < *s.recordedIndexPos && chunkEnd > *s.recordedIndexPos;
}

// A writer's standard index goes whole, also at the end of a segment where
// idx1 and the next segment follow; one the file ends inside ends the scan at
// its id. Any other index chunk id is stepped over by 16 bytes.
[[nodiscard]] Skip skipIndexChunk(RebuildState& s) {
    const std::uint64_t at = filePosition(s.moviStart, s.scanOffset);
    const IndexChunkJudgement j = judgeIndexChunk(*s.aviFile, at, fileSizeOf(*s.aviFile));
    if (j.step == IndexChunkStep::Cut) return Skip::IndexCut;
    s.stdIndexOffset = s.scanOffset;
    const auto whole = addWithoutWrap(s.scanOffset, j.end - at);
    if (j.step == IndexChunkStep::Whole && whole && !runsAcrossRecordedIndex(s, j.end)) {
        s.scanOffset = *whole;
    } else {
        s.scanOffset += 16;
    }
    return Skip::IndexChunk;
}

// One pass of the header skipping: LIST enters the list, JUNK is stepped over
// by its size, an index chunk by 16 bytes.
[[nodiscard]] Skip skipHeader(RebuildState& s) {
    if (s.chunkId.is("LIST")) {
        s.scanOffset += kChunkHeaderSize;
        return Skip::Applied;
    }
    if (s.chunkId.is("JUNK")) {
        readSize(*s.aviFile, s.chunkSize);
        // A JUNK chunk that would end behind the end of the file, or past 2^32,
        // has a size that cannot be trusted: stepping over it would lose every
        // chunk behind its id.
        const auto end = addWithoutWrap(std::uint64_t(s.scanOffset) + kChunkHeaderSize, s.chunkSize);
        if (!end || filePosition(s.moviStart, *end) > fileSizeOf(*s.aviFile) ||
            runsAcrossRecordedIndex(s, filePosition(s.moviStart, *end))) {
            return Skip::Untrusted;
        }
        s.scanOffset = *end;
        return Skip::Applied;
    }
    if (s.chunkId.contains("ix")) return skipIndexChunk(s);
    return Skip::None;
}

}  // namespace

bool isOldIndexAt(Stream& file, std::uint64_t pos) {
    std::uint8_t b[12] = {};
    file.seek(pos);
    const std::size_t got = file.read(b, sizeof b);
    if (got < 4 || std::memcmp(b, kOldIndexId, 4) != 0) return false;
    if (got < 8) return true;
    const std::uint32_t size = loadLE32(b + 4);
    if (size % AVIINDEXENTRY::kSize != 0) return false;
    return size == 0 || got < 12 || isDataChunkId(ChunkId::fromBytes(b + 8));
}

namespace {

enum class DataChunk { Accepted, Untrusted };

[[nodiscard]] DataChunk takeDataChunk(RebuildState& s) {
    Stream& file = *s.aviFile;
    readSize(file, s.chunkSize);
    // Before the completeness read moves the read window away from the data.
    const std::uint32_t flags =
        readFirstDataAndKeyframeFlag(file, s.streams, s.chunkId, s.chunkSize, s.firstDataByte);

    // The sum is rounded up to an even offset, not the size alone.
    const std::uint64_t sum = std::uint64_t(s.scanOffset) + s.chunkSize;
    const std::uint64_t next64 = (sum + (sum & 1)) + kChunkHeaderSize;
    if (next64 >= kPositionLimit) return DataChunk::Untrusted;
    const auto next = std::uint32_t(next64);
    const std::uint64_t dataEnd = filePosition(s.moviStart, s.scanOffset) + kChunkHeaderSize + s.chunkSize;
    if (runsAcrossRecordedIndex(s, dataEnd)) return DataChunk::Untrusted;

    // Completeness: the chunk's last data byte (the last byte of its size
    // field when it has none) must be in the file. Its pad byte need not be:
    // a recording cut right behind a frame's data keeps that frame.
    std::uint8_t last = 0;
    file.seek(dataEnd - 1);
    file.read(&last, 1);
    if (file.eof()) return DataChunk::Untrusted;

    ++s.entryCount;
    if (s.chunkId.bytes[2] == 'd') ++s.videoFrameCount;
    s.tallies[streamNumberOf(s.chunkId)].count(dataEnd - s.chunkSize, s.chunkSize);
    const auto entry = AVIINDEXENTRY::make(s.chunkId.data(), flags, s.scanOffset, s.chunkSize);
    if (!s.tempFile->write(entry.bytes.data(), entry.bytes.size())) s.tempWriteFailed = true;
    s.scanOffset = next;
    return DataChunk::Accepted;
}

void invalidData(RebuildState& s, WindowOperations& window) {
    window.addLogLine(invalidDataLine(s.videoFrameCount));
    const std::uint64_t from = filePosition(s.moviStart, s.scanOffset);
    s.sync.noteInvalid(from, s.entryCount);
    // Behind a chunk whose size could not be trusted, an old index met before
    // any pair ends the scan there: its entries are no chunks to index.
    const ResyncEnd end = resynchronise(s, s.untrustedChunkOffset.has_value());
    s.invalidStretches.note(from, end == ResyncEnd::GaveUp ? fileSizeOf(*s.aviFile)
                                                           : filePosition(s.moviStart, s.scanOffset));
    if (end != ResyncEnd::GaveUp) return;
    // Nothing valid follows: the index takes the place of the chunk whose size
    // could not be trusted, as it would have without the resynchronisation.
    if (s.untrustedChunkOffset) s.scanOffset = *s.untrustedChunkOffset;
}

// An old index right behind the first bytes of an invalid id at scanOffset: a
// pad byte in front of the index (where the commit puts one) or a few stray
// bytes. chunkId then holds "idx1" and scanOffset is at the index.
[[nodiscard]] bool oldIndexBehindStrayBytes(RebuildState& s) {
    const std::uint64_t at = filePosition(s.moviStart, s.scanOffset);
    std::uint8_t b[7] = {};
    s.aviFile->seek(at + 1);
    const std::size_t got = s.aviFile->read(b, sizeof b - 1);
    for (std::uint32_t k = 1; k <= 3 && k + 3 <= got; ++k) {
        if (std::memcmp(b + k - 1, kOldIndexId, 4) == 0 && isOldIndexAt(*s.aviFile, at + k)) {
            s.scanOffset += k;
            std::memcpy(s.chunkId.data(), kOldIndexId, 4);
            s.aviFile->seek(at + k + 4);
            return true;
        }
    }
    s.aviFile->seek(at + 4);
    return false;
}

void untrustedChunk(RebuildState& s, WindowOperations& window) {
    if (!s.untrustedChunkOffset) s.untrustedChunkOffset = s.scanOffset;
    invalidData(s, window);
}

}  // namespace

std::uint32_t keyframeFlagFromFirstByte(std::uint8_t firstDataByte) noexcept {
    return isKeyWithoutPrefix(KeyframeRule::FirstByte, firstDataByte, 1) ? AVIINDEXENTRY::AVIIF_KEYFRAME : 0;
}

bool scanIsOver(const RebuildState& state) noexcept {
    return state.aviFile->eof() || state.chunkId.is("idx1");
}

void scanCycle(RebuildState& s, WindowOperations& window) {
    if (!readIdAtScanOffset(s)) return;

    for (;;) {
        const std::uint64_t headerAt = filePosition(s.moviStart, s.scanOffset);
        const Skip skip = skipHeader(s);
        if (skip == Skip::Applied || skip == Skip::IndexChunk) s.sync.noteHeader(headerAt);
        if (skip == Skip::Untrusted) {
            untrustedChunk(s, window);
            return;
        }
        if (skip == Skip::IndexCut) {
            // The scan is over here: the new index takes the cut chunk's place.
            setEndOfFileState(*s.aviFile);
            return;
        }
        if (!readIdAtScanOffset(s)) return;
        if (skip == Skip::None) break;
        s.untrustedChunkOffset.reset();
        // An index chunk ends the cycle, so that the look for a segment behind
        // it comes before the scan reads on; the next cycle goes on from here
        // as this one would have.
        if (skip == Skip::IndexChunk) return;
    }

    if (isDataChunkId(s.chunkId)) {
        const std::uint64_t at = filePosition(s.moviStart, s.scanOffset);
        if (takeDataChunk(s) == DataChunk::Accepted) {
            s.sync.noteChunk(at, filePosition(s.moviStart, s.scanOffset));
            s.untrustedChunkOffset.reset();
        } else {
            untrustedChunk(s, window);
        }
        return;
    }
    if (s.chunkId.is("idx1") || oldIndexBehindStrayBytes(s)) return;
    invalidData(s, window);
}

std::uint64_t newIndexOffset(std::uint32_t scanOffset) noexcept {
    return std::uint64_t(scanOffset) + (scanOffset & 1);
}

namespace {

// One block of the resynchronisation's search, with the last bytes of the
// block before for a match across blocks. Offsets count from the byte behind
// the invalid id.
struct SearchBlock {
    const std::uint8_t* buf;
    std::size_t got;
    std::uint64_t blockStart;
    const std::uint8_t* carry;
    std::size_t carried;
};

// The first "wb", "wc", "db" or "dc" pair, also one that begins in the block before.
[[nodiscard]] std::optional<std::uint64_t> findPair(const SearchBlock& b) {
    if (b.got > 0 && b.carried > 0 && isDataPairFirst(b.carry[b.carried - 1]) && isDataPairSecond(b.buf[0])) {
        return b.blockStart - 1;
    }
    for (std::size_t i = 0; i + 1 < b.got; ++i) {
        if (isDataPairFirst(b.buf[i]) && isDataPairSecond(b.buf[i + 1])) return b.blockStart + i;
    }
    return std::nullopt;
}

// The test of an "idx1" met by the search: with anyOldIndex every one counts,
// else it is looked at, which moves the stream.
struct OldIndexTest {
    Stream& file;
    std::uint64_t searchStart;
    bool anyOldIndex;
    bool looked = false;

    [[nodiscard]] bool operator()(std::uint64_t at) {
        if (anyOldIndex) return true;
        looked = true;
        return isOldIndexAt(file, searchStart + at);
    }
};

// An old index met before the pair (up to its end), also one that begins in
// the block before.
[[nodiscard]] std::optional<std::uint64_t> findOldIndex(const SearchBlock& b, std::optional<std::uint64_t> pair,
                                                        OldIndexTest& isOldIndex) {
    for (std::size_t k = b.carried; k >= 1; --k) {  // k bytes of it in the block before
        if (b.got >= 4 - k && std::memcmp(b.carry + b.carried - k, kOldIndexId, k) == 0 &&
            std::memcmp(b.buf, kOldIndexId + k, 4 - k) == 0 && isOldIndex(b.blockStart - k)) {
            return b.blockStart - k;
        }
    }
    const std::uint64_t end = b.blockStart + b.got;
    const std::uint64_t searchTo = pair ? std::min<std::uint64_t>(*pair + 2, end) : end;
    for (std::uint64_t i = b.blockStart; i + 4 <= searchTo; ++i) {
        if (std::memcmp(b.buf + (i - b.blockStart), kOldIndexId, 4) == 0 && isOldIndex(i)) return i;
    }
    return std::nullopt;
}

}  // namespace

ResyncEnd resynchronise(RebuildState& s, bool anyOldIndex) {
    Stream& file = *s.aviFile;
    std::uint8_t* buf = s.scanBuffer.data();
    const std::size_t blockSize = s.scanBuffer.size();

    // Offsets here count from the byte behind the invalid id.
    const std::uint64_t searchStart = filePosition(s.moviStart, s.scanOffset) + 4;
    std::uint64_t blockStart = 0;
    std::uint8_t carry[3] = {};  // the last bytes of the block before, for a match across blocks
    std::size_t carried = 0;

    file.seek(searchStart);
    for (;;) {
        const std::size_t got = file.read(buf, blockSize);
        const bool metEnd = file.eof();
        OldIndexTest isOldIndex{file, searchStart, anyOldIndex};
        const SearchBlock block{buf, got, blockStart, carry, carried};
        const std::optional<std::uint64_t> pair = findPair(block);
        const std::optional<std::uint64_t> oldIndex = findOldIndex(block, pair, isOldIndex);

        if (oldIndex && (!pair || *oldIndex < *pair)) {
            s.scanOffset = std::uint32_t(s.scanOffset + 4 + *oldIndex);
            std::memcpy(s.chunkId.data(), kOldIndexId, 4);
            file.seek(filePosition(s.moviStart, s.scanOffset));
            return ResyncEnd::OldIndex;
        }
        if (pair) {
            // The pair ends a 4-byte id that begins 2 bytes in front of it.
            s.scanOffset = std::uint32_t(s.scanOffset + 4 + *pair - 2);
            file.seek(filePosition(s.moviStart, s.scanOffset));
            return ResyncEnd::Pair;
        }
        // A look at an "idx1" that was none moved the stream: back to where
        // this block ended, at the end of the file when it met it.
        if (isOldIndex.looked) {
            file.seek(searchStart + blockStart + got);
            if (metEnd) setEndOfFileState(file);
        }
        if (metEnd) return ResyncEnd::GaveUp;
        carried = std::min<std::size_t>(3, got);
        std::memcpy(carry, buf + got - carried, carried);
        blockStart += got;
    }
}

}  // namespace quorvel::rebuild
