// MPEG-4 Part 2: the frame size and time resolution from the first video
// object layer header among the chunk's start codes, the encoder its user
// data names, and the times of VOPs.

#include "header/probe/BitReader.h"
#include "header/probe/CodecProbe.h"
#include "header/probe/ProbeParts.h"

#include <algorithm>
#include <string>

namespace quorvel::header {

namespace {

constexpr std::uint8_t vopCode = 0xB6, userDataCode = 0xB2, govCode = 0xB3;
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

// The fourcc an encoder's user data names: "XviD0069" (XviD, which also
// writes a DivX string for its packed bitstream), "DivX503b1393p" (DivX 5 and
// later: DX50; earlier: DIVX). Nothing for other text ("Lavc59.37.100").
std::optional<std::array<std::uint8_t, 4>> fourccOfUserData(std::span<const std::uint8_t> text) {
    auto startsWith = [&](const char* prefix) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        return text.size() >= n && std::equal(prefix, prefix + n, text.begin());
    };
    if (startsWith("XviD")) return std::array<std::uint8_t, 4>{'X', 'V', 'I', 'D'};
    if (startsWith("DivX")) {
        if (text.size() > 4 && text[4] >= '5' && text[4] <= '9') return std::array<std::uint8_t, 4>{'D', 'X', '5', '0'};
        return std::array<std::uint8_t, 4>{'D', 'I', 'V', 'X'};
    }
    return std::nullopt;
}

// Every user data in front of the first VOP: XviD's name wins over the DivX
// string it writes beside it.
void readUserData(std::span<const std::uint8_t> chunk, VideoProbe& probe) {
    for (auto code = findStartCode(chunk, 0); code; code = findStartCode(chunk, *code + 3)) {
        if (*code + 3 >= chunk.size() || chunk[*code + 3] == vopCode) return;
        if (chunk[*code + 3] != userDataCode) continue;
        const std::span<const std::uint8_t> text = chunk.subspan(*code + 4);
        const auto fourcc = fourccOfUserData(text.first(std::min<std::size_t>(text.size(), 16)));
        if (fourcc && (probe.userDataFourcc[0] == 0 || (*fourcc)[0] == 'X')) probe.userDataFourcc = *fourcc;
    }
}

}  // namespace

VideoProbe probeMpeg4(std::span<const std::uint8_t> chunk) {
    VideoProbe probe;
    for (auto code = findStartCode(chunk, 0); code; code = findStartCode(chunk, *code + 3)) {
        if (*code + 3 >= chunk.size()) break;
        const std::uint8_t type = chunk[*code + 3];
        if (isVolCode(type)) {
            probe = readVol(chunk.subspan(*code + 4));
            if (probe.codec != VideoCodec::Unknown) readUserData(chunk, probe);
            return probe;
        }
        if (type == vopCode) {  // a frame without a VOL in front of it
            probe.codec = VideoCodec::Mpeg4Part2;
            return probe;
        }
        if (type > 0x2F && type < 0xB0) break;  // no MPEG-4 visual start code
    }
    return probe;
}

std::optional<VopHeader> readVopHeader(std::span<const std::uint8_t> payload, const VideoProbe& vol) {
    if (vol.codec != VideoCodec::Mpeg4Part2 || vol.timeResolution == 0) return std::nullopt;
    BitReader bits(payload);
    VopHeader vop;
    vop.codingType = bits.bits(2);
    while (bits.flag() && !bits.failed()) ++vop.moduloSeconds;  // modulo_time_base
    const bool marker = bits.flag();
    vop.increment = bits.bits(vol.vopIncrementBits);
    const bool marker2 = bits.flag();
    vop.coded = bits.flag();
    if (bits.failed() || !marker || !marker2) return std::nullopt;
    return vop;
}

std::optional<std::uint64_t> probeVopTicks(std::span<const std::uint8_t> chunkStart,
                                           const VideoProbe& vol) {
    if (vol.codec != VideoCodec::Mpeg4Part2 || vol.timeResolution == 0) return std::nullopt;
    for (auto code = findStartCode(chunkStart, 0); code;
         code = findStartCode(chunkStart, *code + 3)) {
        if (*code + 3 >= chunkStart.size() || chunkStart[*code + 3] != vopCode) continue;
        const auto vop = readVopHeader(chunkStart.subspan(*code + 4), vol);
        if (!vop) return std::nullopt;
        return std::uint64_t(vop->moduloSeconds) * vol.timeResolution + vop->increment;
    }
    return std::nullopt;
}

void VopClock::addChunk(std::span<const std::uint8_t> chunk, std::vector<std::uint64_t>& ticks) {
    for (auto code = findStartCode(chunk, 0); code; code = findStartCode(chunk, *code + 3)) {
        if (*code + 3 >= chunk.size()) return;
        const std::uint8_t type = chunk[*code + 3];
        const std::span<const std::uint8_t> payload = chunk.subspan(*code + 4);
        if (type == govCode) {
            BitReader bits(payload);
            const std::uint32_t hours = bits.bits(5), minutes = bits.bits(6);
            const bool marker = bits.flag();
            const std::uint32_t seconds = bits.bits(6);
            if (!bits.failed() && marker) newerBase_ = hours * 3600u + minutes * 60u + seconds;
            continue;
        }
        if (type != vopCode) continue;
        const auto vop = readVopHeader(payload, vol_);
        if (!vop) continue;
        std::uint64_t base = 0;
        if (vop->codingType == bVop) {
            base = olderBase_ + vop->moduloSeconds;
        } else {
            olderBase_ = newerBase_;
            newerBase_ += vop->moduloSeconds;
            base = newerBase_;
        }
        ticks.push_back(base * vol_.timeResolution + vop->increment);
    }
}

}  // namespace quorvel::header
