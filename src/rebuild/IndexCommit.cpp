/*
 * Finishes the temporary index, then writes to the AVI file in a fixed order: idx1 header and
 * entries, total frame count, movi size, stream lengths, and a sync at the end. RebuildState
 * carries both streams and the scan's counts through these steps. The first failure ends the
 * commit, except among the stream headers, which are walked to the end.
 */
#include "rebuild/IndexCommit.h"

#include <array>

#include "avi/FilePosition.h"
#include "avi/StreamHeaderWalk.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

constexpr std::size_t kCopyBlockEntries = 4096;  // 64 KiB per copy step

[[nodiscard]] bool writeLE32(Stream& file, std::uint32_t value) {
    std::uint8_t raw[4];
    storeLE32(raw, value);
    return file.write(raw, 4);
}

// Copies the entries from the temporary index behind the idx1 header just written.
[[nodiscard]] bool copyEntries(RebuildState& s) {
    std::vector<std::uint8_t> block(kCopyBlockEntries * AVIINDEXENTRY::kSize);
    // The temporary file's own header is skipped, as commitIndex has already written one to the
    // AVI file.
    s.tempFile->seek(TempIndexFile::kFirstEntryOffset);
    std::uint32_t left = s.entryCount;
    while (left > 0) {
        // 10000 entries go as 4096, 4096 and 1808.
        const std::uint32_t n = std::min<std::uint32_t>(left, kCopyBlockEntries);
        const std::size_t bytes = std::size_t(n) * AVIINDEXENTRY::kSize;
        if (s.tempFile->read(block.data(), bytes) != bytes) return false;
        if (!s.aviFile->write(block.data(), bytes)) return false;
        left -= n;
    }
    return true;
}

}  // namespace

std::uint32_t audioLength(VideoTiming timing, std::uint32_t audioDwRate, std::uint32_t videoFrameCount) noexcept {
    // With scale 1001, rate 30000 and 44100 samples per second, q is 1471, so 300 frames give
    // 441300. The rate must not be 0; patchStreamHeader tests that first.
    const std::uint32_t t = std::uint32_t(timing.videoScale) * audioDwRate;
    const std::uint32_t q = t / std::uint32_t(timing.videoRate);
    return q * videoFrameCount;
}

bool patchStreamHeader(Stream& aviFile, StreamHeaderBlock& block, std::uint32_t streamHeaderPos,
                       std::uint32_t videoFrameCount, VideoTiming timing) {
    const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
    if (type.is("vids")) {
        block.setDwLength(videoFrameCount);
    } else if (type.is("auds") && timing.videoRate != 0) {
        block.setDwLength(audioLength(timing, block.dwRate(), videoFrameCount));
    } else {
        // Other stream types, and audio without a video rate, stay unwritten and count as success.
        return true;
    }
    aviFile.seek(streamHeaderPos);
    return aviFile.write(block.bytes.data(), block.bytes.size());
}

CommitResult commitIndex(RebuildState& s, VideoTiming timing) {
    Stream& avi = *s.aviFile;
    Stream& temp = *s.tempFile;

    const std::uint64_t indexBytes = std::uint64_t(s.entryCount) * AVIINDEXENTRY::kSize;
    temp.seek(TempIndexFile::kSizeFieldOffset);
    if (indexBytes >= kPositionLimit || !writeLE32(temp, std::uint32_t(indexBytes)) || !temp.flush()) {
        return CommitResult::TempWriteFailed;
    }

    const std::uint64_t indexPos = filePosition(s.moviStart, s.scanOffset);
    const std::uint64_t indexEnd = indexPos + kChunkHeaderSize + indexBytes;
    if (indexEnd > kPositionLimit || !avi.reserve(indexEnd)) return CommitResult::FileWriteFailed;

    avi.seek(indexPos);
    if (!avi.write("idx1", 4) || !writeLE32(avi, std::uint32_t(indexBytes)) || !copyEntries(s)) {
        return CommitResult::FileWriteFailed;
    }

    MainAVIHeader main;
    // The header is read whole and written back whole, so its other fields keep their values.
    avi.seek(kMainHeaderOffset);
    avi.read(main.bytes.data(), main.bytes.size());
    main.setDwTotalFrames(s.videoFrameCount);
    avi.seek(kMainHeaderOffset);
    if (!avi.write(main.bytes.data(), main.bytes.size())) return CommitResult::FileWriteFailed;

    // scanOffset counts from the "movi" type, as the list's size field does, so it goes in
    // unchanged.
    avi.seek(s.moviSizeOffset);
    if (!writeLE32(avi, s.scanOffset)) return CommitResult::FileWriteFailed;

    bool patched = true;
    (void)StreamHeaderWalk(avi, [&](StreamHeaderBlock& block, std::uint32_t pos) {
        // The patch stands in front of && so that it still runs for the later streams after one
        // has failed.
        patched = patchStreamHeader(avi, block, pos, s.videoFrameCount, timing) && patched;
        return true;
    });
    if (!patched || !avi.sync()) return CommitResult::FileWriteFailed;
    return CommitResult::Done;
}

}  // namespace quorvel::rebuild
