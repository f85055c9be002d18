// H.264: the frame size, cropping included, and the frame rate of the VUI
// timing from the first sequence parameter set among the chunk's NAL units,
// which come either behind start codes (Annex B) or behind 4-byte lengths.

#include "header/probe/BitReader.h"
#include "header/probe/ProbeParts.h"

namespace quorvel::header {

namespace {

constexpr unsigned nalSps = 7;
constexpr std::uint32_t maxMacroblocks = 1024;  // 16384 pixels a side
// No frame's NAL unit comes near this; a "length" beyond it is other data.
constexpr std::uint32_t maxNalLength = 1u << 24;

// forbidden_zero_bit clear, a type of the standard's range, and a
// nal_ref_idc that the type allows.
bool isNalHeader(std::uint8_t header) {
    const unsigned type = header & 0x1F;
    const unsigned refIdc = (header >> 5) & 3;
    if ((header & 0x80) || type == 0 || type > 23) return false;
    if ((type == 5 || type == 7 || type == 8) && refIdc == 0) return false;
    if ((type == 6 || type == 9 || type == 10 || type == 11 || type == 12) && refIdc != 0)
        return false;
    return true;
}

bool hasChromaFormat(std::uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135: return true;
    default: return false;
    }
}

void skipScalingList(BitReader& bits, unsigned size) {
    std::int32_t last = 8, next = 8;
    for (unsigned j = 0; j < size && !bits.failed(); ++j) {
        if (next != 0) {
            const std::int32_t delta = bits.se();  // delta_scale: -128..127
            if (delta < -128 || delta > 127) return bits.fail();
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Reads the chroma format fields of the high profiles; returns
// ChromaArrayType (0 for separately coded colour planes).
std::uint32_t readChromaFormat(BitReader& bits) {
    const std::uint32_t chromaFormat = bits.ue();
    bool separatePlanes = false;
    if (chromaFormat == 3) separatePlanes = bits.flag();
    bits.ue();  // bit_depth_luma_minus8
    bits.ue();  // bit_depth_chroma_minus8
    bits.skip(1);  // qpprime_y_zero_transform_bypass_flag
    if (bits.flag()) {  // seq_scaling_matrix_present_flag
        const unsigned lists = chromaFormat == 3 ? 12 : 8;
        for (unsigned i = 0; i < lists; ++i)
            if (bits.flag()) skipScalingList(bits, i < 6 ? 16 : 64);
    }
    return separatePlanes ? 0 : chromaFormat;
}

void skipPictureOrderCount(BitReader& bits) {
    const std::uint32_t type = bits.ue();
    if (type == 0) {
        bits.ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (type == 1) {
        bits.skip(1);
        bits.se();
        bits.se();
        const std::uint32_t cycle = bits.ue();
        for (std::uint32_t i = 0; i < cycle && i < 256 && !bits.failed(); ++i) bits.se();
    }
}

// The VUI up to its timing information.
std::optional<Rational> readVuiTiming(BitReader& bits) {
    if (bits.flag()) {  // aspect_ratio_info_present_flag
        if (bits.bits(8) == 255) bits.skip(32);  // Extended_SAR
    }
    if (bits.flag()) bits.skip(1);  // overscan
    if (bits.flag()) {              // video_signal_type_present_flag
        bits.skip(4);
        if (bits.flag()) bits.skip(24);  // colour description
    }
    if (bits.flag()) bits.ue(), bits.ue();  // chroma sample locations
    if (!bits.flag()) return std::nullopt;  // timing_info_present_flag
    const std::uint32_t unitsInTick = bits.bits(32);
    const std::uint32_t timeScale = bits.bits(32);
    if (bits.failed()) return std::nullopt;
    return reducedRate(timeScale, 2 * std::uint64_t(unitsInTick));
}

// The SPS payload behind its NAL header byte.
VideoProbe readSps(std::span<const std::uint8_t> payload) {
    VideoProbe probe;
    probe.codec = VideoCodec::H264;
    BitReader bits(payload, true);
    probe.profile = bits.bits(8);
    bits.skip(16);  // constraint flags, level_idc
    bits.ue();      // seq_parameter_set_id
    const std::uint32_t chroma = hasChromaFormat(probe.profile) ? readChromaFormat(bits) : 1;
    bits.ue();  // log2_max_frame_num_minus4
    skipPictureOrderCount(bits);
    bits.ue();      // max_num_ref_frames
    bits.skip(1);   // gaps_in_frame_num_value_allowed_flag
    const std::uint32_t widthMbs = bits.ue() + 1;
    const std::uint32_t heightUnits = bits.ue() + 1;
    const bool frameMbsOnly = bits.flag();
    if (!frameMbsOnly) bits.skip(1);  // mb_adaptive_frame_field_flag
    bits.skip(1);                     // direct_8x8_inference_flag
    std::uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (bits.flag())
        for (auto& c : crop) c = bits.ue();
    const bool vui = bits.flag();
    if (bits.failed() || chroma > 3 || widthMbs > maxMacroblocks || heightUnits > maxMacroblocks)
        return probe;

    const std::uint32_t frameHeightFactor = frameMbsOnly ? 1 : 2;
    const std::uint32_t cropX = chroma == 1 || chroma == 2 ? 2 : 1;
    const std::uint32_t cropY = (chroma == 1 ? 2 : 1) * frameHeightFactor;
    const std::uint64_t width = widthMbs * 16ull;
    const std::uint64_t height = heightUnits * 16ull * frameHeightFactor;
    const std::uint64_t cropWidth = cropX * (std::uint64_t(crop[0]) + crop[1]);
    const std::uint64_t cropHeight = cropY * (std::uint64_t(crop[2]) + crop[3]);
    if (cropWidth >= width || cropHeight >= height) return probe;
    probe.width = std::uint32_t(width - cropWidth);
    probe.height = std::uint32_t(height - cropHeight);
    if (vui) probe.frameRate = readVuiTiming(bits);
    return probe;
}

std::uint32_t loadBE32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

VideoProbe probeAnnexB(std::span<const std::uint8_t> chunk, std::size_t firstCode) {
    VideoProbe probe;
    for (std::optional<std::size_t> code = firstCode; code;
         code = findStartCode(chunk, *code + 3)) {
        const std::size_t header = *code + 3;
        if (header >= chunk.size() || !isNalHeader(chunk[header])) return probe;
        probe.codec = VideoCodec::H264;
        if ((chunk[header] & 0x1F) == nalSps) {
            const auto next = findStartCode(chunk, header + 1);
            return readSps(chunk.subspan(header + 1, next ? *next - header - 1 : std::dynamic_extent));
        }
    }
    return probe;
}

// Without a start code only four length bytes speak for H.264: the NAL
// units a frame begins with are all it may begin with (slice, IDR slice,
// SEI, SPS, PPS, access unit delimiter).
bool beginsFrame(std::uint8_t header) {
    const unsigned type = header & 0x1F;
    return isNalHeader(header) && (type == 1 || (type >= 5 && type <= 9));
}

VideoProbe probeLengthPrefixed(std::span<const std::uint8_t> chunk) {
    VideoProbe probe;
    std::size_t at = 0;
    while (at + 5 <= chunk.size()) {
        const std::uint32_t length = loadBE32(chunk, at);
        if (length < 2 || length > maxNalLength || !beginsFrame(chunk[at + 4])) return probe;
        probe.codec = VideoCodec::H264;
        probe.lengthPrefixed = true;
        if ((chunk[at + 4] & 0x1F) == nalSps) {
            const std::size_t end = std::min<std::size_t>(chunk.size(), at + 4 + std::size_t(length));
            VideoProbe sps = readSps(chunk.subspan(at + 5, end - at - 5));
            sps.lengthPrefixed = true;
            return sps;
        }
        at += 4 + std::size_t(length);
    }
    return probe;
}

}  // namespace

VideoProbe probeH264(std::span<const std::uint8_t> chunk) {
    // A length of 256 to 511 bytes also begins 00 00 01: what Annex B does not
    // take is tried as lengths.
    if (chunk.size() >= 4 && chunk[0] == 0 && chunk[1] == 0) {
        VideoProbe annexB;
        if (chunk[2] == 1) annexB = probeAnnexB(chunk, 0);
        if (chunk[2] == 0 && chunk[3] == 1) annexB = probeAnnexB(chunk, 1);
        if (annexB.codec != VideoCodec::Unknown) return annexB;
    }
    return probeLengthPrefixed(chunk);
}

}  // namespace quorvel::header
