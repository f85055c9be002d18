#include "rebuild/streams/KeyframeRule.h"

#include <algorithm>
#include <array>

namespace quorvel::rebuild {

namespace {

// A fourcc as it lies in the file, read little-endian, with letters in capitals.
[[nodiscard]] constexpr std::uint32_t fcc(const char (&s)[5]) noexcept {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

[[nodiscard]] constexpr std::uint32_t upper(std::uint32_t v) noexcept {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t c = std::uint8_t(v >> (8 * i));
        if (c >= 'a' && c <= 'z') c = std::uint8_t(c - 'a' + 'A');
        out |= std::uint32_t(c) << (8 * i);
    }
    return out;
}

struct CodecClass {
    std::uint32_t fourcc;
    KeyframeRule rule;
};

constexpr std::array kCodecs = {
    // Motion JPEG family
    CodecClass{fcc("MJPG"), KeyframeRule::IntraOnly}, CodecClass{fcc("AVRN"), KeyframeRule::IntraOnly},
    CodecClass{fcc("AVDJ"), KeyframeRule::IntraOnly}, CodecClass{fcc("DMB1"), KeyframeRule::IntraOnly},
    CodecClass{fcc("JPEG"), KeyframeRule::IntraOnly}, CodecClass{fcc("JPGL"), KeyframeRule::IntraOnly},
    CodecClass{fcc("MJPA"), KeyframeRule::IntraOnly}, CodecClass{fcc("IJPG"), KeyframeRule::IntraOnly},
    CodecClass{fcc("LJPG"), KeyframeRule::IntraOnly},
    // uncompressed and raw YUV/RGB
    CodecClass{fcc("YUY2"), KeyframeRule::IntraOnly}, CodecClass{fcc("YUYV"), KeyframeRule::IntraOnly},
    CodecClass{fcc("YVYU"), KeyframeRule::IntraOnly}, CodecClass{fcc("UYVY"), KeyframeRule::IntraOnly},
    CodecClass{fcc("I420"), KeyframeRule::IntraOnly}, CodecClass{fcc("IYUV"), KeyframeRule::IntraOnly},
    CodecClass{fcc("YV12"), KeyframeRule::IntraOnly}, CodecClass{fcc("YV16"), KeyframeRule::IntraOnly},
    CodecClass{fcc("NV12"), KeyframeRule::IntraOnly}, CodecClass{fcc("NV21"), KeyframeRule::IntraOnly},
    CodecClass{fcc("Y800"), KeyframeRule::IntraOnly}, CodecClass{fcc("Y8  "), KeyframeRule::IntraOnly},
    CodecClass{fcc("GREY"), KeyframeRule::IntraOnly}, CodecClass{fcc("Y41P"), KeyframeRule::IntraOnly},
    CodecClass{fcc("V210"), KeyframeRule::IntraOnly}, CodecClass{fcc("2VUY"), KeyframeRule::IntraOnly},
    CodecClass{fcc("RGB "), KeyframeRule::IntraOnly}, CodecClass{fcc("RGBA"), KeyframeRule::IntraOnly},
    CodecClass{fcc("RAW "), KeyframeRule::IntraOnly}, CodecClass{fcc("DIB "), KeyframeRule::IntraOnly},
    // lossless intra codecs and DV
    CodecClass{fcc("HFYU"), KeyframeRule::IntraOnly}, CodecClass{fcc("FFVH"), KeyframeRule::IntraOnly},
    CodecClass{fcc("FFV1"), KeyframeRule::Ffv1}, CodecClass{fcc("DVSD"), KeyframeRule::IntraOnly},
    CodecClass{fcc("DVHD"), KeyframeRule::IntraOnly}, CodecClass{fcc("DVSL"), KeyframeRule::IntraOnly},
    CodecClass{fcc("DV25"), KeyframeRule::IntraOnly}, CodecClass{fcc("DV50"), KeyframeRule::IntraOnly},
    CodecClass{fcc("DVH1"), KeyframeRule::IntraOnly}, CodecClass{fcc("CDVC"), KeyframeRule::IntraOnly},
    // MPEG-4 Visual (DivX 4/5, Xvid)
    CodecClass{fcc("XVID"), KeyframeRule::Mpeg4Visual}, CodecClass{fcc("DIVX"), KeyframeRule::Mpeg4Visual},
    CodecClass{fcc("DX50"), KeyframeRule::Mpeg4Visual}, CodecClass{fcc("FMP4"), KeyframeRule::Mpeg4Visual},
    CodecClass{fcc("MP4V"), KeyframeRule::Mpeg4Visual}, CodecClass{fcc("M4S2"), KeyframeRule::Mpeg4Visual},
    CodecClass{fcc("3IV2"), KeyframeRule::Mpeg4Visual},
    // MS-MPEG4 v1-v3 keep the first-byte rule, which is their picture-type bit
    CodecClass{fcc("DIV3"), KeyframeRule::FirstByte}, CodecClass{fcc("DIV4"), KeyframeRule::FirstByte},
    CodecClass{fcc("MP43"), KeyframeRule::FirstByte}, CodecClass{fcc("MP42"), KeyframeRule::FirstByte},
    CodecClass{fcc("MPG4"), KeyframeRule::FirstByte}, CodecClass{fcc("AP41"), KeyframeRule::FirstByte},
    // H.264
    CodecClass{fcc("H264"), KeyframeRule::H264}, CodecClass{fcc("X264"), KeyframeRule::H264},
    CodecClass{fcc("AVC1"), KeyframeRule::H264}, CodecClass{fcc("DAVC"), KeyframeRule::H264},
    // MPEG-1/2 video
    CodecClass{fcc("MPG1"), KeyframeRule::MpegVideo}, CodecClass{fcc("MPG2"), KeyframeRule::MpegVideo},
    CodecClass{fcc("MPEG"), KeyframeRule::MpegVideo}, CodecClass{fcc("PIM1"), KeyframeRule::MpegVideo},
    CodecClass{fcc("PIM2"), KeyframeRule::MpegVideo}, CodecClass{fcc("MMES"), KeyframeRule::MpegVideo},
    CodecClass{fcc("M2V1"), KeyframeRule::MpegVideo},
};

// biCompression values that are not fourccs.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kMpeg1Subtype = 0x10000001;
constexpr std::uint32_t kMpeg2Subtype = 0x10000002;

[[nodiscard]] bool classify(std::uint32_t fourcc, KeyframeRule& rule) noexcept {
    const std::uint32_t key = upper(fourcc);
    for (const CodecClass& c : kCodecs) {
        if (c.fourcc == key) {
            rule = c.rule;
            return true;
        }
    }
    return false;
}

// The index of the byte behind the next 00 00 01 at or after `from`, or n.
[[nodiscard]] std::size_t behindStartCode(const std::uint8_t* d, std::size_t n, std::size_t from) noexcept {
    for (std::size_t i = from; i + 2 < n; ++i) {
        if (d[i + 2] > 1) {
            i += 2;  // no start code can end at i + 2: skip ahead
            continue;
        }
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i + 3;
    }
    return n;
}

[[nodiscard]] PrefixVerdict nalVerdict(std::uint8_t nalHeader) noexcept {
    switch (nalHeader & 0x1F) {
        case 5: return PrefixVerdict::Key;     // IDR slice
        case 1: return PrefixVerdict::NotKey;  // non-IDR slice
        default: return PrefixVerdict::Undecided;
    }
}

}  // namespace

KeyframeRule videoRuleFor(std::uint32_t fccHandler, bool haveCompression, std::uint32_t biCompression) noexcept {
    KeyframeRule rule = KeyframeRule::FirstByte;
    if (haveCompression) {
        if (biCompression == kBiRgb || biCompression == kBiBitfields) return KeyframeRule::IntraOnly;
        if (biCompression == kMpeg1Subtype || biCompression == kMpeg2Subtype) return KeyframeRule::MpegVideo;
        if (classify(biCompression, rule)) return rule;
    }
    if (classify(fccHandler, rule)) return rule;
    return KeyframeRule::FirstByte;
}

PrefixVerdict mpeg4VisualVerdict(const std::uint8_t* d, std::size_t n) noexcept {
    // VOS, VO, VOL, GOV and user data may stand in front of the first VOP.
    for (std::size_t i = behindStartCode(d, n, 0); i < n; i = behindStartCode(d, n, i)) {
        if (d[i] != 0xB6) continue;
        if (i + 1 >= n) return PrefixVerdict::Undecided;
        return (d[i + 1] >> 6) == 0 ? PrefixVerdict::Key : PrefixVerdict::NotKey;  // 00: I-VOP
    }
    return PrefixVerdict::Undecided;
}

PrefixVerdict h264Verdict(const std::uint8_t* d, std::size_t n) noexcept {
    const bool annexB = (n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) ||
                        (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1);
    if (annexB) {
        for (std::size_t i = behindStartCode(d, n, 0); i < n; i = behindStartCode(d, n, i)) {
            const PrefixVerdict v = nalVerdict(d[i]);
            if (v != PrefixVerdict::Undecided) return v;
        }
        return PrefixVerdict::Undecided;
    }
    // 4-byte big-endian lengths in front of each NAL unit.
    std::size_t pos = 0;
    while (pos + 4 < n) {
        const std::uint32_t len = std::uint32_t(d[pos]) << 24 | std::uint32_t(d[pos + 1]) << 16 |
                                  std::uint32_t(d[pos + 2]) << 8 | d[pos + 3];
        const PrefixVerdict v = nalVerdict(d[pos + 4]);
        if (v != PrefixVerdict::Undecided) return v;
        pos += 4 + std::size_t(len);
    }
    return PrefixVerdict::Undecided;
}

PrefixVerdict mpegVideoVerdict(const std::uint8_t* d, std::size_t n) noexcept {
    // Sequence and GOP headers may stand in front of the first picture header.
    for (std::size_t i = behindStartCode(d, n, 0); i < n; i = behindStartCode(d, n, i)) {
        if (d[i] != 0x00) continue;
        // temporal_reference (10 bits), then picture_coding_type (3 bits)
        if (i + 2 >= n) return PrefixVerdict::Undecided;
        return ((d[i + 2] >> 3) & 7) == 1 ? PrefixVerdict::Key : PrefixVerdict::NotKey;
    }
    return PrefixVerdict::Undecided;
}

PrefixVerdict ffv1Verdict(const std::uint8_t* d, std::size_t n) noexcept {
    // The frame's first bit is range-coded with state 128 from a range of
    // 0xFF00 and the first two bytes as the coder's low value: it is 1 when
    // that value reaches the upper half of the range.
    if (n < 2) return PrefixVerdict::Undecided;
    constexpr std::uint32_t kRange = 0xFF00;
    constexpr std::uint32_t kZeroRange = kRange - ((kRange * 128) >> 8);
    const std::uint32_t low = std::min<std::uint32_t>(std::uint32_t(d[0]) << 8 | d[1], kRange);
    return low >= kZeroRange ? PrefixVerdict::Key : PrefixVerdict::NotKey;
}

PrefixVerdict prefixVerdict(KeyframeRule rule, const std::uint8_t* data, std::size_t n) noexcept {
    switch (rule) {
        case KeyframeRule::Mpeg4Visual: return mpeg4VisualVerdict(data, n);
        case KeyframeRule::H264: return h264Verdict(data, n);
        case KeyframeRule::MpegVideo: return mpegVideoVerdict(data, n);
        case KeyframeRule::Ffv1: return ffv1Verdict(data, n);
        default: return PrefixVerdict::Undecided;
    }
}

bool isKeyWithoutPrefix(KeyframeRule rule, std::uint8_t firstDataByte, std::uint32_t chunkSize) noexcept {
    switch (rule) {
        case KeyframeRule::Always:
        case KeyframeRule::IntraOnly: return chunkSize > 0;
        // An empty chunk holds no picture, and its "first data byte" would be
        // the next chunk's id: it is never key.
        default: return chunkSize > 0 && (firstDataByte & 0x40) == 0;
    }
}

}  // namespace quorvel::rebuild
