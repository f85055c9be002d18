#pragma once
// A header built from the chunk data alone, where it says enough: the video
// size and codec from a JPEG frame header, an H.264 SPS or an MPEG-4 VOL, the
// frame rate from the SPS timing or the VOP times, the audio format from MPEG
// audio or AC-3 frame headers; PCM, AAC and a missing frame rate from options.

#include <optional>

#include "header/HeaderBuild.h"

namespace quorvel::header {

struct PcmFormat {
    std::uint32_t sampleRate = 0, channels = 0, bitsPerSample = 0;
};

// AAC in AVI carries its configuration only in the header: the user tells it.
struct AacFormat {
    std::uint32_t sampleRate = 0, channels = 0;
};

struct DataOptions {
    std::optional<Rational> fps;     // --fps: wins over what the data says
    std::optional<PcmFormat> pcm;    // --audio pcm:RATE:CHANNELS:BITS: for audio the data does not tell
    std::optional<AacFormat> aac;    // --audio aac:RATE:CHANNELS: AAC-LC, one frame per chunk
};

[[nodiscard]] BuiltHeader headerFromData(const DataSurvey& survey, const DataOptions& options);

// The frame rate an MPEG-4 stream's VOP times give, or the one its bitstream
// states; none when neither does.
[[nodiscard]] std::optional<Rational> dataFrameRate(const StreamSurvey& video);

// The frame rate VOP display times (in any order) show: resolution over the
// most common step between them in time order; none without two times.
[[nodiscard]] std::optional<Rational> vopFrameRate(std::vector<std::uint64_t> ticks, std::uint32_t resolution);

}  // namespace quorvel::header
