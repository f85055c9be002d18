/*
 * Chooses a probe from a chunk's first bytes and holds helpers for start codes, rates and raw
 * frame sizes. probeVideo tests the clear signatures first and leaves the rest to probeH264;
 * probeAudio likewise tests for AC-3 before MPEG audio. Raw frames are judged apart from this, by
 * size alone. No state is kept between calls.
 */
#include "header/probe/CodecProbe.h"

#include "header/probe/ProbeParts.h"

#include <numeric>

namespace quorvel::header {

// Returns the position of the first zero byte, so the code byte is at the result plus 3 and may
// lie past the end.
std::optional<std::size_t> findStartCode(std::span<const std::uint8_t> bytes, std::size_t from) {
    // Adding to i avoids size() - 3, which would wrap on a span shorter than three bytes.
    for (std::size_t i = from; i + 3 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
    return std::nullopt;
}

std::optional<Rational> reducedRate(std::uint64_t num, std::uint64_t den) {
    if (num == 0 || den == 0) return std::nullopt;
    const std::uint64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    // Checked after reducing, so large terms with a common factor still pass: 60000/2002 becomes
    // 30000/1001.
    if (num > UINT32_MAX || den > UINT32_MAX) return std::nullopt;
    return Rational{std::uint32_t(num), std::uint32_t(den)};
}

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (const std::uint8_t b : prefix)
        if (bytes[i++] != b) return false;
    return true;
}

// MPEG-4 Part 2 start codes in front of a frame: visual object sequence,
// user data, group of VOPs, visual object, VOP.
bool isMpeg4FrameStartCode(std::uint8_t code) {
    return code == 0xB0 || code == 0xB2 || code == 0xB3 || code == 0xB5 || code == 0xB6;
}

}  // namespace

VideoProbe probeVideo(std::span<const std::uint8_t> chunkStart) {
    if (startsWith(chunkStart, {0xFF, 0xD8, 0xFF})) return probeJpeg(chunkStart);
    // The size test guards the read of the fourth byte.
    if (startsWith(chunkStart, {0, 0, 1}) && chunkStart.size() > 3) {
        const std::uint8_t code = chunkStart[3];
        // Video object (00..1F) and VOL (20..2F) codes share their values with
        // H.264 NAL headers; a VOL that parses decides for MPEG-4.
        if (isMpeg4FrameStartCode(code)) return probeMpeg4(chunkStart);
        // An H.264 header such as 0x67 lies above this range and goes straight to probeH264, as
        // does a low code that does not parse as MPEG-4.
        if (code <= 0x2F) {
            if (VideoProbe mpeg4 = probeMpeg4(chunkStart); mpeg4.codec != VideoCodec::Unknown)
                return mpeg4;
        }
    }
    // Chunks without a start code end here too, as their NAL units may carry lengths instead.
    return probeH264(chunkStart);
}

std::uint64_t rawFrameBytes(std::uint32_t width, std::uint32_t height,
                            std::uint32_t bitsPerPixel) noexcept {
    switch (bitsPerPixel) {
    case 8:
    case 16:
    case 24:
    case 32: {
        // Rounds the row up to whole 32-bit words: 639 pixels of 24 bits take 1917 bytes and give
        // a stride of 1920. The 64-bit cast keeps a large width from overflowing.
        const std::uint64_t stride = (std::uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
        return stride * height;
    }
    case 12: return std::uint64_t(width) * height * 3 / 2;
    default: return 0;
    }
}

bool isRawFrame(std::uint32_t chunkSize, std::uint32_t width, std::uint32_t height,
                std::uint32_t bitsPerPixel) noexcept {
    const std::uint64_t frame = rawFrameBytes(width, height, bitsPerPixel);
    // Without the zero test, an unsupported depth would match an empty chunk.
    return frame != 0 && frame == chunkSize;
}

AudioProbe probeAudio(std::span<const std::uint8_t> chunkStart) {
    if (startsWith(chunkStart, {0x0B, 0x77})) return probeAc3(chunkStart);
    // The fallback for whatever lacks the AC-3 sync bytes, chunks shorter than two bytes included.
    return probeMpegAudio(chunkStart);
}

}  // namespace quorvel::header
