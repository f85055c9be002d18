#pragma once
// Real AVI files for the round-trip tests: clips made by ffmpeg, and a reader
// of their top-level layout that follows RIFF itself (pad bytes included), so
// that it shares nothing with the code under test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct ClipSettings {
    std::string videoCodec = "mjpeg";  // any ffmpeg encoder that the AVI muxer takes
    int seconds = 2;
    int fps = 25;
    std::string size = "160x120";
    std::string extraVideoArgs;         // e.g. "-q:v 10" or "-b:v 200k"
    int audioRate = 8000;               // PCM s16 mono
};

// Makes a clip of test video and a sine tone as PCM audio; false when ffmpeg failed.
[[nodiscard]] bool makeClip(const std::string& path, const ClipSettings& clip);

// What ffmpeg says at level "error" while it decodes every stream of the file
// (empty when it read the file without complaint), or a note when it failed.
[[nodiscard]] std::string ffmpegDecodeErrors(const std::string& path);

struct StreamHeaderAt {
    std::string fccType;
    std::uint32_t blockPos;  // file offset of the strh data
};

struct RiffLayout {
    std::uint32_t moviSizeOffset = 0;
    std::uint32_t moviStart = 0;            // offset of the list type "movi"
    std::optional<std::uint32_t> idx1Pos;   // the top-level idx1 chunk, when there is one
    std::vector<StreamHeaderAt> streams;    // in file order
};

// Reads the top-level chunks and the stream headers of hdrl; throws when the
// file has no hdrl or no movi list.
[[nodiscard]] RiffLayout readRiffLayout(const Bytes& file);

}  // namespace quorvel::test
