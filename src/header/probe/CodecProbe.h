#pragma once
// What the first bytes of a data chunk say about its stream: the codec and,
// where the bitstream carries them, the frame size, the frame rate and the
// audio format. Pure functions over a byte span: no I/O, no allocation, and
// any input (short, garbled, hostile) gives an answer, at worst Unknown.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "header/probe/ProbeResults.h"

namespace quorvel::header {

// Looks for the codec's signature at the start of the chunk: FF D8 (JPEG),
// an H.264 SPS behind a start code or a 4-byte length, MPEG-4 Part 2 start
// codes (00 00 01 B0/B5/00..2F/B6). A chunk with no signature is Unknown; see
// isRawFrame for telling raw video.
[[nodiscard]] VideoProbe probeVideo(std::span<const std::uint8_t> chunkStart);

// Raw video carries no signature. A chunk is one raw frame when its size is
// exactly the bytes of a frame of the given size and depth, rows padded to a
// multiple of 4 bytes as in a DIB (8, 16, 24, 32 bits per pixel), or
// width·height·bits/8 for the planar YUV depths (12). A stream is judged raw
// when its chunks are "##db", or when every chunk of it is such a frame of
// the size taken from a reference or an option.
[[nodiscard]] std::uint64_t rawFrameBytes(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t bitsPerPixel) noexcept;
[[nodiscard]] bool isRawFrame(std::uint32_t chunkSize, std::uint32_t width,
                              std::uint32_t height, std::uint32_t bitsPerPixel) noexcept;

// MPEG-4 Part 2: the time of the first VOP in the chunk, in ticks of
// probe.timeResolution (modulo_time_base seconds · resolution + the time
// increment), given the VOL's probe. Two consecutive frames' ticks give the
// frame rate as resolution / (t2 - t1). Nothing when the chunk has no VOP.
[[nodiscard]] std::optional<std::uint64_t> probeVopTicks(std::span<const std::uint8_t> chunkStart,
                                                         const VideoProbe& vol);

// MPEG-4 Part 2: the display times of a stream's VOPs, fed its chunks in
// file (decoding) order from a chunk with a VOL on. A VOP's modulo_time_base
// counts seconds from the time base of the I- or P-VOP decoded before it; a
// B-VOP's from the one before that, which comes earlier in display order; a
// GOV header sets the time base to its time code. Packed bitstreams (a P- and
// a B-VOP in one chunk, then a VOP that is not coded) give each VOP's time.
class VopClock {
public:
    explicit VopClock(const VideoProbe& vol) : vol_(vol) {}
    // Appends the time of each VOP in the chunk, in ticks of vol.timeResolution.
    void addChunk(std::span<const std::uint8_t> chunk, std::vector<std::uint64_t>& ticks);

private:
    VideoProbe vol_;
    std::uint64_t newerBase_ = 0, olderBase_ = 0;  // seconds: the last two I/P time bases
};

// Reads the frame header at the start of the chunk: an MPEG audio frame
// (FF Ex/Fx sync, layers I to III, MPEG-1, 2 and 2.5) or an AC-3 sync frame
// (0B 77, bsid up to 8). Free-format MPEG and reserved field values are
// Unknown.
[[nodiscard]] AudioProbe probeAudio(std::span<const std::uint8_t> chunkStart);

}  // namespace quorvel::header
