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

// An uncoded VOP (vop_coded 0) holds no picture: a decoder shows the frame
// before it again. XviD writes one behind each packed B-frame, also with the
// I-VOP's coding type. Its header ends the VOP: modulo_time_base (ones, then
// a zero), a marker, vop_time_increment, a marker, vop_coded 0 and the
// stuffing up to the byte boundary (a zero, then ones). The width of
// vop_time_increment comes from the VOL; here the stuffing's zero, the last
// zero bit, tells where the header ends, so the test needs no VOL.
constexpr std::size_t kMaxUncodedVopBytes = 8;

[[nodiscard]] bool isUncodedVop(const std::uint8_t* d, std::size_t n) noexcept {
    auto bit = [d](std::size_t k) { return (d[k / 8] >> (7 - k % 8)) & 1; };
    const std::size_t bits = 8 * n;
    std::size_t stuffingZero = bits;
    for (std::size_t k = bits; k-- > 0;) {
        if (bit(k) == 0) {
            stuffingZero = k;
            break;
        }
    }
    if (stuffingZero == bits || bits - stuffingZero > 8) return false;
    std::size_t k = 2;  // behind vop_coding_type
    while (k < stuffingZero && bit(k) == 1) ++k;  // modulo_time_base
    const std::size_t incrementStart = k + 2;     // behind its zero and the marker
    if (incrementStart + 3 > stuffingZero || bit(k + 1) != 1) return false;
    const std::size_t incrementBits = stuffingZero - 2 - incrementStart;
    return incrementBits >= 1 && incrementBits <= 16 && bit(stuffingZero - 2) == 1 && bit(stuffingZero - 1) == 0;
}

// The length of the VOP data at d[from]: up to the next start code or to n,
// zero bytes at its end not counted; more than kMaxUncodedVopBytes where the
// VOP is longer than that. reachesEnd: no start code ends it within the n bytes.
[[nodiscard]] std::size_t vopLength(const std::uint8_t* d, std::size_t n, std::size_t from, bool& reachesEnd) noexcept {
    const std::size_t limit = std::min(n, from + kMaxUncodedVopBytes + 3);
    std::size_t end = n;
    for (std::size_t i = from; i + 2 < limit; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            end = i;
            break;
        }
    }
    reachesEnd = end == n;
    if (end - from > kMaxUncodedVopBytes + 2) return kMaxUncodedVopBytes + 1;
    while (end > from && d[end - 1] == 0) --end;
    return end - from;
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

PrefixVerdict mpeg4VisualVerdict(const std::uint8_t* d, std::size_t n, bool dataEnds) noexcept {
    bool sawUncoded = false;
    // VOS, VO, VOL, GOV and user data may stand in front of the first VOP.
    for (std::size_t i = behindStartCode(d, n, 0); i < n; i = behindStartCode(d, n, i)) {
        if (d[i] != 0xB6) continue;
        if (i + 1 >= n) return PrefixVerdict::Undecided;
        if ((d[i + 1] >> 6) != 0) return PrefixVerdict::NotKey;  // vop_coding_type other than 00 (I)
        bool reachesEnd = false;
        const std::size_t length = vopLength(d, n, i + 1, reachesEnd);
        if (length > kMaxUncodedVopBytes) return PrefixVerdict::Key;
        // The VOP may go on behind the prefix: only more data tell.
        if (reachesEnd && !dataEnds) return n < kKeyframePrefixMax ? PrefixVerdict::Undecided : PrefixVerdict::Key;
        if (!isUncodedVop(d + i + 1, length)) return PrefixVerdict::Key;
        sawUncoded = true;  // no picture: the next VOP in the chunk, if any, decides
    }
    return sawUncoded && dataEnds ? PrefixVerdict::NotKey : PrefixVerdict::Undecided;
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

PrefixVerdict prefixVerdict(KeyframeRule rule, const std::uint8_t* data, std::size_t n, bool dataEnds) noexcept {
    switch (rule) {
        case KeyframeRule::Mpeg4Visual: return mpeg4VisualVerdict(data, n, dataEnds);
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
