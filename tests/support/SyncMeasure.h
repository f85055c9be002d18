#pragma once
// How far audio and video drift apart in a repaired file: each chunk of the
// repaired file is mapped back to the clip it was made from by its offset, and
// timed in both files by each file's own index and stream headers (or by
// ffmpeg's packet timestamps). The drift at a video frame is how much later
// the audio that plays with it plays than in the clip, less the same for the
// frame.

#include <string>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct SyncDrift {
    double worst = 0;        // seconds, the largest |drift| at any chunk
    double atEnd = 0;        // seconds, at the last chunk
    std::size_t mapped = 0;  // video chunks of the repaired file found in the clip
};

// By the files' own idx1 and stream headers (the first video and the first
// audio stream). Both files need an idx1 at the end of their movi list.
[[nodiscard]] SyncDrift indexDrift(const Bytes& clip, const Bytes& repaired);

// By the packets ffprobe reads (its pts and pos) of the two files.
[[nodiscard]] SyncDrift ffprobeDrift(const std::string& clipPath, const std::string& repairedPath);

// The same for the two seconds of packets ffprobe reads after a seek to `seconds`
// in the repaired file, against the clip read from its start.
[[nodiscard]] SyncDrift ffprobeDriftAfterSeek(const std::string& clipPath, const std::string& repairedPath, double seconds);

}  // namespace quorvel::test
