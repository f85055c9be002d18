#pragma once
// The probe of each codec, for the dispatch in CodecProbe.cpp and the tests.
// Each reads the bytes its codec's signature leads to and returns the codec
// Unknown when they are not what it expects.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "header/probe/ProbeResults.h"

namespace quorvel::header {

// The chunk begins with FF D8.
[[nodiscard]] VideoProbe probeJpeg(std::span<const std::uint8_t> chunk);

// The chunk begins with a start code or a 4-byte length in front of an H.264
// NAL unit; the frame size and rate come from the first SPS in the span.
[[nodiscard]] VideoProbe probeH264(std::span<const std::uint8_t> chunk);

// The chunk begins with an MPEG-4 Part 2 start code; the frame size and time
// resolution come from the first VOL in the span.
[[nodiscard]] VideoProbe probeMpeg4(std::span<const std::uint8_t> chunk);

// An MPEG-4 VOP header behind its start code, read with the VOL's field widths.
struct VopHeader {
    std::uint32_t codingType = 0;  // 0 I, 1 P, 2 B, 3 S
    std::uint32_t moduloSeconds = 0;
    std::uint32_t increment = 0;
    bool coded = true;
};
inline constexpr std::uint32_t bVop = 2;
[[nodiscard]] std::optional<VopHeader> readVopHeader(std::span<const std::uint8_t> payload, const VideoProbe& vol);

[[nodiscard]] AudioProbe probeMpegAudio(std::span<const std::uint8_t> chunk);
[[nodiscard]] AudioProbe probeAc3(std::span<const std::uint8_t> chunk);

// The offset of the first 00 00 01 at or behind `from`, if any.
[[nodiscard]] std::optional<std::size_t> findStartCode(std::span<const std::uint8_t> bytes,
                                                       std::size_t from);

// Frames per second num/den reduced; nothing when either is 0.
[[nodiscard]] std::optional<Rational> reducedRate(std::uint64_t num, std::uint64_t den);

}  // namespace quorvel::header
