// MPEG-4 Part 2: the frame size and time resolution from the first video
// object layer header among the chunk's start codes, and the time of a VOP.

#include "header/probe/BitReader.h"
#include "header/probe/ProbeParts.h"

namespace quorvel::header {

namespace {

constexpr std::uint8_t vopCode = 0xB6;
constexpr std::uint32_t rectangular = 0, binaryOnly = 2, grayscale = 3;

bool isVolCode(std::uint8_t code) { return code >= 0x20 && code <= 0x2F; }

// Bits of vop_time_increment: enough for resolution − 1, at least one.
std::uint32_t incrementBits(std::uint32_t resolution) {
    std::uint32_t bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    return bits;
}

void skipVolControl(BitReader& bits) {
    bits.skip(3);       // chroma_format, low_delay
    if (bits.flag())    // vbv_parameters
        bits.skip(79);  // bit rate, buffer size and occupancy with their markers
}

// The VOL payload behind its start code; Unknown unless its markers hold.
VideoProbe readVol(std::span<const std::uint8_t> payload) {
    VideoProbe probe;
    BitReader bits(payload);
    bits.skip(9);  // random_accessible_vol, video_object_type_indication
    std::uint32_t verid = 1;
    if (bits.flag()) {  // is_object_layer_identifier
        verid = bits.bits(4);
        bits.skip(3);
    }
    if (bits.bits(4) == 15) bits.skip(16);  // extended pixel aspect ratio
    if (bits.flag()) skipVolControl(bits);
    const std::uint32_t shape = bits.bits(2);
    if (shape == grayscale && verid != 1) bits.skip(4);
    const bool marker1 = bits.flag();
    const std::uint32_t resolution = bits.bits(16);
    const bool marker2 = bits.flag();
    if (bits.failed() || !marker1 || !marker2 || resolution == 0) return probe;
    const std::uint32_t increment = incrementBits(resolution);
    std::uint32_t fixedIncrement = 0;
    if (bits.flag()) fixedIncrement = bits.bits(increment);  // fixed_vop_rate
    if (shape == rectangular) {
        const bool m1 = bits.flag();
        const std::uint32_t width = bits.bits(13);
        const bool m2 = bits.flag();
        const std::uint32_t height = bits.bits(13);
        const bool m3 = bits.flag();
        if (bits.failed() || !m1 || !m2 || !m3) return probe;
        probe.width = width;
        probe.height = height;
    } else if (shape == binaryOnly || bits.failed()) {
        return probe;
    }
    probe.codec = VideoCodec::Mpeg4Part2;
    probe.timeResolution = resolution;
    probe.vopIncrementBits = increment;
    if (fixedIncrement != 0) probe.frameRate = reducedRate(resolution, fixedIncrement);
    return probe;
}

}  // namespace

VideoProbe probeMpeg4(std::span<const std::uint8_t> chunk) {
    VideoProbe probe;
    for (auto code = findStartCode(chunk, 0); code; code = findStartCode(chunk, *code + 3)) {
        if (*code + 3 >= chunk.size()) break;
        const std::uint8_t type = chunk[*code + 3];
        if (isVolCode(type)) return readVol(chunk.subspan(*code + 4));
        if (type == vopCode) {  // a frame without a VOL in front of it
            probe.codec = VideoCodec::Mpeg4Part2;
            return probe;
        }
        if (type > 0x2F && type < 0xB0) break;  // no MPEG-4 visual start code
    }
    return probe;
}

std::optional<std::uint64_t> probeVopTicks(std::span<const std::uint8_t> chunkStart,
                                           const VideoProbe& vol) {
    if (vol.codec != VideoCodec::Mpeg4Part2 || vol.timeResolution == 0) return std::nullopt;
    for (auto code = findStartCode(chunkStart, 0); code;
         code = findStartCode(chunkStart, *code + 3)) {
        if (*code + 3 >= chunkStart.size() || chunkStart[*code + 3] != vopCode) continue;
        BitReader bits(chunkStart.subspan(*code + 4));
        bits.skip(2);  // vop_coding_type
        std::uint64_t seconds = 0;
        while (bits.flag() && !bits.failed()) ++seconds;  // modulo_time_base
        const bool marker = bits.flag();
        const std::uint32_t increment = bits.bits(vol.vopIncrementBits);
        if (bits.failed() || !marker) return std::nullopt;
        return seconds * vol.timeResolution + increment;
    }
    return std::nullopt;
}

}  // namespace quorvel::header
