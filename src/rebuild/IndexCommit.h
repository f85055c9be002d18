#pragma once
// The commit: the only step of a rebuild that writes to the AVI file. It
// writes the new "idx1" chunk where the scan stopped and corrects the header
// counts.

#include <cstdint>

#include "avi/AviLayout.h"
#include "rebuild/RebuildState.h"

namespace quorvel::rebuild {

enum class CommitResult {
    Done,
    TempWriteFailed,  // the temporary index could not be completed; the AVI file is untouched
    FileWriteFailed,  // the AVI file could not be written or synced
};

struct VideoTiming {
    std::int32_t videoScale = 0;
    std::int32_t videoRate = 0;
};

// The audio stream length written by the header patch:
// (videoScale * dwRate) / videoRate * videoFrameCount, each step cut to 32 bits.
[[nodiscard]] std::uint32_t audioLength(VideoTiming timing, std::uint32_t audioDwRate,
                                        std::uint32_t videoFrameCount) noexcept;

// The visitor of the header patch: sets dwLength of "vids" and "auds" blocks and
// writes them back at streamHeaderPos. Returns false when a write failed.
[[nodiscard]] bool patchStreamHeader(avi::Stream& aviFile, avi::StreamHeaderBlock& block,
                                     std::uint32_t streamHeaderPos, std::uint32_t videoFrameCount,
                                     VideoTiming timing);

// Before any byte of the AVI file changes, the region of the new index is
// reserved, so that a full disk or a file-size limit leaves the file as it was.
[[nodiscard]] CommitResult commitIndex(RebuildState& state, VideoTiming timing);

}  // namespace quorvel::rebuild
