#include "rebuild/classic/IndexCommit.h"

#include <algorithm>
#include <array>
#include <optional>

#include "avi/FilePosition.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"
#include "avi/StreamWrites.h"
#include "rebuild/classic/MoviScan.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

constexpr std::size_t kCopyBlockEntries = 4096;  // 64 KiB per copy step

// Copies the entries from the temporary index behind the idx1 header just written.
[[nodiscard]] bool copyEntries(RebuildState& s) {
    std::vector<std::uint8_t> block(kCopyBlockEntries * AVIINDEXENTRY::kSize);
    s.tempFile->seek(TempIndexFile::kFirstEntryOffset);
    std::uint32_t left = s.entryCount;
    while (left > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(left, kCopyBlockEntries);
        const std::size_t bytes = std::size_t(n) * AVIINDEXENTRY::kSize;
        if (s.tempFile->read(block.data(), bytes) != bytes) return false;
        if (!s.aviFile->write(block.data(), bytes)) return false;
        left -= n;
    }
    return true;
}

// The end of an old "idx1" chunk at indexPos that lies whole in the file, read
// before the new index goes over it.
[[nodiscard]] std::optional<std::uint64_t> wholeOldIndexEnd(Stream& avi, std::uint64_t indexPos,
                                                            std::uint64_t fileSize) {
    ChunkId id;
    std::uint32_t size = 0;
    avi.seek(indexPos);
    readChunkId(avi, id);
    readSize(avi, size);
    if (avi.eof() || !id.is("idx1")) return std::nullopt;
    const std::uint64_t end = indexPos + kChunkHeaderSize + size;
    if (end > fileSize) return std::nullopt;
    return end;
}

}  // namespace

std::uint32_t audioLength(const StreamTally& tally, std::uint32_t dwSampleSize) noexcept {
    if (dwSampleSize == 0) return tally.chunks;
    return std::uint32_t(std::min<std::uint64_t>(tally.bytes / dwSampleSize, 0xFFFFFFFFu));
}

bool patchStreamHeader(Stream& aviFile, StreamHeaderBlock& block, std::uint32_t streamHeaderPos,
                       std::uint32_t videoFrameCount, const StreamTally& tally) {
    const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
    if (type.is("vids")) {
        block.setDwLength(videoFrameCount);
    } else if (type.is("auds")) {
        block.setDwLength(audioLength(tally, block.dwSampleSize()));
    } else {
        return true;
    }
    aviFile.seek(streamHeaderPos);
    return aviFile.write(block.bytes.data(), block.bytes.size());
}

CommitResult commitIndex(RebuildState& s) {
    Stream& avi = *s.aviFile;
    Stream& temp = *s.tempFile;

    const std::uint64_t indexBytes = std::uint64_t(s.entryCount) * AVIINDEXENTRY::kSize;
    // The idx1 size field holds 32 bits: a larger index cannot be written.
    if (indexBytes >= kPositionLimit) return CommitResult::FileWriteFailed;
    temp.seek(TempIndexFile::kSizeFieldOffset);
    if (!writeLE32(temp, std::uint32_t(indexBytes)) || !temp.flush()) return CommitResult::TempWriteFailed;

    // Behind an odd scanOffset the index goes behind a pad byte, which the
    // movi list counts as RIFF lists count their chunks' pad bytes.
    const std::uint64_t scanEnd = filePosition(s.moviStart, s.scanOffset);
    const std::uint64_t moviSize = newIndexOffset(s.scanOffset);
    const std::uint64_t indexPos = std::uint64_t(s.moviStart) + moviSize;
    const std::uint64_t indexEnd = indexPos + kChunkHeaderSize + indexBytes;
    const std::optional<std::uint64_t> sizeBefore = avi.size();
    if (indexEnd > kPositionLimit || moviSize >= kPositionLimit || !sizeBefore) return CommitResult::FileWriteFailed;
    // The old index the scan ended at: at scanEnd, or behind the pad byte there.
    std::optional<std::uint64_t> oldIndexEnd = wholeOldIndexEnd(avi, scanEnd, *sizeBefore);
    if (!oldIndexEnd && indexPos != scanEnd) oldIndexEnd = wholeOldIndexEnd(avi, indexPos, *sizeBefore);
    std::uint32_t riffSize = 0;
    avi.seek(kRiffSizeOffset);
    readSize(avi, riffSize);
    // Everything the commit writes lies below this end: the index and, in a
    // file too short to hold it, the main header.
    const std::uint64_t writtenEnd = std::max<std::uint64_t>(indexEnd, kMainHeaderOffset + MainAVIHeader::kSize);
    if (!avi.reserve(writtenEnd)) return CommitResult::FileWriteFailed;

    // The rest of a longer old index would be read as more chunks: a JUNK
    // header makes readers step over it. A rest of 1 to 7 bytes cannot hold
    // one and stays as it is; no reader finds a chunk header in it. It is
    // written before the new idx1 header, which hides the old index's size:
    // a run cut short anywhere after this point is repeated by the next run.
    std::uint64_t contentEnd = indexEnd;
    if (oldIndexEnd && *oldIndexEnd >= indexEnd + kChunkHeaderSize) {
        avi.seek(indexEnd);
        if (!avi.write("JUNK", 4) || !writeLE32(avi, std::uint32_t(*oldIndexEnd - indexEnd - kChunkHeaderSize))) {
            return CommitResult::FileWriteFailed;
        }
        contentEnd = *oldIndexEnd;
    }

    avi.seek(indexPos);
    if (!avi.write("idx1", 4) || !writeLE32(avi, std::uint32_t(indexBytes)) || !copyEntries(s)) {
        return CommitResult::FileWriteFailed;
    }
    if (indexPos != scanEnd) {
        static constexpr std::uint8_t kPad = 0;
        avi.seek(scanEnd);
        if (!avi.write(&kPad, 1)) return CommitResult::FileWriteFailed;
    }

    MainAVIHeader main;
    avi.seek(kMainHeaderOffset);
    avi.read(main.bytes.data(), main.bytes.size());
    main.setDwTotalFrames(s.videoFrameCount);
    main.setDwFlags(main.dwFlags() | MainAVIHeader::AVIF_HASINDEX);  // else readers ignore idx1
    avi.seek(kMainHeaderOffset);
    if (!avi.write(main.bytes.data(), main.bytes.size())) return CommitResult::FileWriteFailed;

    avi.seek(s.moviSizeOffset);
    if (!writeLE32(avi, std::uint32_t(moviSize))) return CommitResult::FileWriteFailed;

    // A RIFF that ends before the new index hides it; one that ends behind the
    // end of the file (an interrupted recording leaves 0xFFFFFFFF) gives readers
    // a wrong duration. Either way it then ends where the index (or the JUNK
    // over the old one) ends.
    const std::uint64_t fileEnd = std::max(*sizeBefore, indexEnd);
    const std::uint64_t riffEnd = std::uint64_t(kChunkHeaderSize) + riffSize;
    if (riffEnd > fileEnd || riffEnd < contentEnd) {
        avi.seek(kRiffSizeOffset);
        if (!writeLE32(avi, std::uint32_t(contentEnd - kChunkHeaderSize))) return CommitResult::FileWriteFailed;
    }

    // Stream numbers count the stream headers in the order the walk visits them.
    bool patched = true;
    std::size_t streamNumber = 0;
    (void)StreamHeaderWalk(avi, [&](StreamHeaderBlock& block, std::uint32_t pos) {
        const StreamTally tally = streamNumber < kMaxStreams ? s.tallies[streamNumber] : StreamTally{};
        ++streamNumber;
        patched = patchStreamHeader(avi, block, pos, s.videoFrameCount, tally) && patched;
        return true;
    });
    if (!patched || !avi.sync()) return CommitResult::FileWriteFailed;
    return CommitResult::Done;
}

}  // namespace quorvel::rebuild
