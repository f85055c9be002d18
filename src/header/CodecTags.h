#pragma once
// The codes a header names a codec by (a video fourcc, an audio format tag)
// and the codec the chunk data shows, so that one can be checked against the
// other.

#include <array>
#include <cstdint>

#include "header/probe/CodecProbe.h"

namespace quorvel::header {

// The codec a BITMAPINFOHEADER's biCompression (or a strh fccHandler) names;
// Unknown for codes of other codecs. 0, "RGB ", "DIB " and "RAW " are Raw.
[[nodiscard]] VideoCodec videoCodecOfFourcc(const std::uint8_t fourcc[4]) noexcept;

// The fourcc a rebuilt header gives a codec told from the data.
[[nodiscard]] std::array<std::uint8_t, 4> fourccOf(VideoCodec codec) noexcept;
// The same, where the data names its encoder: MPEG-4 Part 2 from XviD is
// XVID, from DivX DX50 or DIVX; other MPEG-4 (ffmpeg's, unnamed) is FMP4.
[[nodiscard]] std::array<std::uint8_t, 4> fourccOf(const VideoProbe& probe) noexcept;

[[nodiscard]] std::uint16_t formatTagOf(AudioCodec codec) noexcept;

// Whether the data's codec fits a header's format tag.
[[nodiscard]] bool formatTagFits(std::uint16_t tag, AudioCodec codec) noexcept;

[[nodiscard]] const char* videoCodecName(VideoCodec codec) noexcept;
[[nodiscard]] const char* audioCodecName(AudioCodec codec) noexcept;

}  // namespace quorvel::header
