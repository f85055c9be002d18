#pragma once
// A header built from the chunk data alone, where it says enough: the video
// size and codec from a JPEG frame header, an H.264 SPS or an MPEG-4 VOL, the
// frame rate from the SPS timing or the VOP times, the audio format from MPEG
// audio or AC-3 frame headers; PCM and a missing frame rate from options.

#include <optional>

#include "header/HeaderBuild.h"

namespace quorvel::header {

struct PcmFormat {
    std::uint32_t sampleRate = 0, channels = 0, bitsPerSample = 0;
};

struct DataOptions {
    std::optional<Rational> fps;     // --fps: wins over what the data says
    std::optional<PcmFormat> pcm;    // --audio pcm:RATE:CHANNELS:BITS: for audio the data does not tell
};

[[nodiscard]] BuiltHeader headerFromData(const DataSurvey& survey, const DataOptions& options);

// The frame rate an MPEG-4 stream's VOP times give, or the one its bitstream
// states; none when neither does.
[[nodiscard]] std::optional<Rational> dataFrameRate(const StreamSurvey& video);

}  // namespace quorvel::header
