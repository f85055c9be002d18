// The probes on headers built field by field, and named mutations of them:
// cut short, a wrong marker or start code, emulation prevention bytes where
// the payload holds 00 00, reserved field values. A mutation must give its
// stated answer and nothing read past the bytes given (the sanitizer build
// runs these too).

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "header/probe/CodecProbe.h"

namespace quorvel::header {
namespace {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    BitWriter& bits(std::uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) bit((value >> i) & 1);
        return *this;
    }
    BitWriter& ue(std::uint32_t value) {
        const std::uint64_t code = std::uint64_t(value) + 1;
        unsigned length = 0;
        while ((code >> length) > 1) ++length;
        bits(0, length);
        return bits(std::uint32_t(code), length + 1);
    }
    // rbsp_trailing_bits, then the bytes.
    Bytes finish() {
        bit(1);
        while (used_ != 0) bit(0);
        return bytes_;
    }

private:
    void bit(std::uint32_t b) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() |= std::uint8_t(b << (7 - used_));
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    unsigned used_ = 0;
};

// 00 00 followed by a byte up to 03 gets an 03 in between, as an encoder
// writes a NAL unit.
Bytes escape(const Bytes& payload) {
    Bytes out;
    int zeros = 0;
    for (const std::uint8_t b : payload) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A High profile SPS for 1920×1080 (1088 coded, 8 lines cropped) with VUI
// timing 1001 / 60000: 29.97 frames per second. Its num_units_in_tick
// (00 00 03 E9) needs an emulation prevention byte.
Bytes highProfileSps() {
    BitWriter w;
    w.bits(100, 8).bits(0, 8).bits(40, 8).ue(1);           // profile, flags, level, id 1
    w.ue(1).ue(0).ue(0).bits(0, 1).bits(0, 1);              // 4:2:0, 8 bit, no scaling matrix
    w.ue(0).ue(0).ue(2);                                    // frame_num, poc type 0, lsb
    w.ue(4).bits(0, 1).ue(119).ue(67).bits(1, 1).bits(1, 1);  // refs, 120×68 MBs, frames only
    w.bits(1, 1).ue(0).ue(0).ue(0).ue(4);                   // crop bottom 4 (× 2 lines)
    w.bits(1, 1);                                           // vui
    w.bits(0, 1).bits(0, 1).bits(0, 1).bits(0, 1);          // no aspect, overscan, signal, chroma loc
    w.bits(1, 1).bits(1001, 32).bits(60000, 32).bits(1, 1);  // timing, fixed
    w.bits(0, 5);                                           // no HRD, pic_struct, restrictions
    return concat({{0x67}, escape(w.finish())});
}

// A High profile SPS whose first scaling list has a delta far outside -128..127.
Bytes spsWithScalingDelta(std::uint32_t code) {
    BitWriter w;
    w.bits(100, 8).bits(0, 8).bits(40, 8).ue(0);
    w.ue(1).ue(0).ue(0).bits(0, 1).bits(1, 1);  // 4:2:0, 8 bit, scaling matrix present
    w.bits(1, 1).ue(code);                      // the first list, its first delta
    for (int i = 0; i < 7; ++i) w.bits(0, 1);
    w.ue(0).ue(0).ue(2).ue(1).bits(0, 1).ue(19).ue(14).bits(1, 1).bits(1, 1).bits(0, 1).bits(0, 1);
    return concat({{0, 0, 0, 1, 0x67}, escape(w.finish())});
}

Bytes startCode4() { return {0, 0, 0, 1}; }

// VOS, VO, and a VOL of 720×576 at resolution 25 with a fixed VOP increment of 1.
Bytes mpeg4Headers() {
    BitWriter vol;
    vol.bits(0, 1).bits(1, 8).bits(0, 1).bits(1, 4).bits(0, 1);  // type 1, no id, square pixels, no control
    vol.bits(0, 2).bits(1, 1).bits(25, 16).bits(1, 1);           // rectangular, resolution 25
    vol.bits(1, 1).bits(1, 5);                                   // fixed_vop_rate, increment 1 (5 bits)
    vol.bits(1, 1).bits(720, 13).bits(1, 1).bits(576, 13).bits(1, 1);
    return concat({{0, 0, 1, 0xB0, 0x01}, {0, 0, 1, 0xB5, 0x09}, {0, 0, 1, 0x00}, {0, 0, 1, 0x20},
                   vol.finish()});
}

Bytes userData(const std::string& text) {
    Bytes b{0, 0, 1, 0xB2};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes vopStart() { return {0, 0, 1, 0xB6, 0x10, 0x00}; }

std::array<std::uint8_t, 4> fourcc(const char* c) {
    return {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), std::uint8_t(c[3])};
}

Bytes jpegFrame(std::uint8_t sof) {
    return {0xFF, 0xD8,
            0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F',   // APP0, length 6
            0xFF, 0xFE, 0x00, 0x04, 'h', 'i',             // COM
            0xFF, 0xDB, 0x00, 0x03, 0x00,                 // DQT (cut to one byte)
            0xFF, sof, 0x00, 0x11, 0x08, 0x02, 0x1C, 0x03, 0x20, 0x03,  // 800 wide, 540 high
            0xFF, 0xDA, 0x00, 0x08};
}

struct VideoMutation {
    const char* name;
    std::function<Bytes()> bytes;
    VideoCodec codec;
    std::uint32_t width, height;
    std::optional<Rational> rate;
    std::array<std::uint8_t, 4> userDataFourcc{};  // MPEG-4: the encoder its user data names
};

class BuiltVideo : public testing::TestWithParam<VideoMutation> {};

TEST_P(BuiltVideo, Probe) {
    const VideoMutation& m = GetParam();
    const Bytes bytes = m.bytes();
    const VideoProbe probe = probeVideo(bytes);
    EXPECT_EQ(probe.codec, m.codec);
    EXPECT_EQ(probe.width, m.width);
    EXPECT_EQ(probe.height, m.height);
    EXPECT_EQ(probe.frameRate, m.rate);
    EXPECT_EQ(probe.userDataFourcc, m.userDataFourcc);
}

Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

Bytes with(Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

const Rational ntsc{30000, 1001};

INSTANTIATE_TEST_SUITE_P(
    Mutations, BuiltVideo,
    testing::Values(
        VideoMutation{"SpsWithCropAndTiming", [] { return concat({startCode4(), highProfileSps()}); },
                      VideoCodec::H264, 1920, 1080, ntsc},
        VideoMutation{"SpsBehindAudAndSei",
                      [] {
                          return concat({startCode4(), {0x09, 0x10}, {0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80},
                                         startCode4(), highProfileSps()});
                      },
                      VideoCodec::H264, 1920, 1080, ntsc},
        VideoMutation{"SpsLengthPrefixed",
                      [] {
                          const Bytes sps = highProfileSps();
                          return concat({{0, 0, 0, std::uint8_t(sps.size())}, sps});
                      },
                      VideoCodec::H264, 1920, 1080, ntsc},
        VideoMutation{"SpsCutInsideTiming", [] { return cut(concat({startCode4(), highProfileSps()}), 22); },
                      VideoCodec::H264, 1920, 1080, {}},
        VideoMutation{"SpsCutInsideSize", [] { return cut(concat({startCode4(), highProfileSps()}), 10); },
                      VideoCodec::H264, 0, 0, {}},
        // Code 16 is a delta of -8: the list ends at once (the default matrix),
        // and 320×240 is read right behind it.
        VideoMutation{"SpsScalingList", [] { return spsWithScalingDelta(16); }, VideoCodec::H264, 320, 240, {}},
        VideoMutation{"SpsScalingDeltaOutOfRange", [] { return spsWithScalingDelta(0xFFFFFFFD); },
                      VideoCodec::H264, 0, 0, {}},
        VideoMutation{"SliceWithoutSps", [] { return Bytes{0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x04}; },
                      VideoCodec::H264, 0, 0, {}},
        VideoMutation{"NalForbiddenBit", [] { return with(concat({startCode4(), highProfileSps()}), 4, 0xE7); },
                      VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"SpsWithRefIdcZero", [] { return with(concat({startCode4(), highProfileSps()}), 4, 0x07); },
                      VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"Mpeg4FixedRate", mpeg4Headers, VideoCodec::Mpeg4Part2, 720, 576, Rational{25, 1}},
        VideoMutation{"Mpeg4VopOnly", [] { return Bytes{0, 0, 1, 0xB6, 0x50, 0x00}; },
                      VideoCodec::Mpeg4Part2, 0, 0, {}},
        VideoMutation{"Mpeg4VolMarkerCleared",
                      [] {
                          Bytes b = mpeg4Headers();
                          b[b.size() - 1] = 0;  // the last marker and the trailing bits
                          b[b.size() - 2] &= 0xFE;
                          return b;
                      },
                      VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"Mpeg4Cut", [] { return cut(mpeg4Headers(), 20); }, VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"Mpeg4XvidUserData", [] { return concat({mpeg4Headers(), userData("XviD0069"), vopStart()}); },
                      VideoCodec::Mpeg4Part2, 720, 576, Rational{25, 1}, fourcc("XVID")},
        // XviD's packed bitstream names DivX first; the XviD name behind it wins.
        VideoMutation{"Mpeg4XvidBehindDivX",
                      [] { return concat({mpeg4Headers(), userData("DivX503b1393p"), userData("XviD0069")}); },
                      VideoCodec::Mpeg4Part2, 720, 576, Rational{25, 1}, fourcc("XVID")},
        VideoMutation{"Mpeg4DivX5UserData", [] { return concat({mpeg4Headers(), userData("DivX503b1393p")}); },
                      VideoCodec::Mpeg4Part2, 720, 576, Rational{25, 1}, fourcc("DX50")},
        VideoMutation{"Mpeg4DivX4UserData", [] { return concat({mpeg4Headers(), userData("DivX4")}); },
                      VideoCodec::Mpeg4Part2, 720, 576, Rational{25, 1}, fourcc("DIVX")},
        VideoMutation{"Mpeg4LavcUserData", [] { return concat({mpeg4Headers(), userData("Lavc59.37.100")}); },
                      VideoCodec::Mpeg4Part2, 720, 576, Rational{25, 1}},
        // User data behind the first VOP belongs to no header.
        VideoMutation{"Mpeg4UserDataBehindTheVop",
                      [] { return concat({mpeg4Headers(), vopStart(), userData("XviD0069")}); },
                      VideoCodec::Mpeg4Part2, 720, 576, Rational{25, 1}},
        VideoMutation{"JpegSof0", [] { return jpegFrame(0xC0); }, VideoCodec::Jpeg, 800, 540, {}},
        VideoMutation{"JpegSof1", [] { return jpegFrame(0xC1); }, VideoCodec::Jpeg, 800, 540, {}},
        VideoMutation{"JpegProgressive", [] { return jpegFrame(0xC2); }, VideoCodec::Jpeg, 800, 540, {}},
        VideoMutation{"JpegLossless", [] { return jpegFrame(0xC3); }, VideoCodec::Jpeg, 0, 0, {}},
        VideoMutation{"JpegCutInsideSof", [] { return cut(jpegFrame(0xC0), 27); }, VideoCodec::Jpeg, 0, 0, {}},
        VideoMutation{"JpegNoMarkerBehindSegment", [] { return with(jpegFrame(0xC0), 10, 0x00); },
                      VideoCodec::Jpeg, 0, 0, {}},
        VideoMutation{"JpegSegmentLengthOne",
                      [] {
                          Bytes b = jpegFrame(0xC0);
                          b[13] = 1;
                          return b;
                      },
                      VideoCodec::Jpeg, 0, 0, {}},
        VideoMutation{"SoiThenNoMarker", [] { return concat({{0xFF, 0xD8}, Bytes(298, 0x11)}); },
                      VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"LengthPrefixedSpsTooLong", [] { return concat({{0x01, 0, 0, 0x1B}, highProfileSps()}); },
                      VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"LengthPrefixedReservedNal", [] { return Bytes{0, 0, 0, 8, 0x11, 1, 2, 3, 4, 5, 6, 7}; },
                      VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"NotJpeg", [] { return with(jpegFrame(0xC0), 1, 0xD9); }, VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"Empty", [] { return Bytes{}; }, VideoCodec::Unknown, 0, 0, {}},
        VideoMutation{"Zeros", [] { return Bytes(64, 0); }, VideoCodec::Unknown, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AudioMutation {
    const char* name;
    Bytes bytes;
    AudioCodec codec;
    std::uint32_t rate, channels, bitrate, frameBytes, samples;
};

class BuiltAudio : public testing::TestWithParam<AudioMutation> {};

TEST_P(BuiltAudio, Probe) {
    const AudioMutation& m = GetParam();
    const AudioProbe probe = probeAudio(m.bytes);
    EXPECT_EQ(probe.codec, m.codec);
    EXPECT_EQ(probe.sampleRate, m.rate);
    EXPECT_EQ(probe.channels, m.channels);
    EXPECT_EQ(probe.bitrate, m.bitrate);
    EXPECT_EQ(probe.frameBytes, m.frameBytes);
    EXPECT_EQ(probe.samplesPerFrame, m.samples);
}

// The first frames that ffmpeg and mencoder write: MP3 FF FB 94 64, AC-3
// fscod 0, frmsizecod 20, bsid 8, acmod 2.
INSTANTIATE_TEST_SUITE_P(
    Mutations, BuiltAudio,
    testing::Values(
        AudioMutation{"Mp3", {0xFF, 0xFB, 0x94, 0x64}, AudioCodec::MpegLayer3, 48000, 2, 128000, 384, 1152},
        AudioMutation{"Mp3Padded", {0xFF, 0xFB, 0x96, 0x64}, AudioCodec::MpegLayer3, 48000, 2, 128000, 385, 1152},
        AudioMutation{"Mp3Mono", {0xFF, 0xFB, 0x94, 0xC4}, AudioCodec::MpegLayer3, 48000, 1, 128000, 384, 1152},
        AudioMutation{"Layer1", {0xFF, 0xFF, 0x94, 0x00}, AudioCodec::MpegLayer1, 48000, 2, 288000, 288, 384},
        AudioMutation{"Mpeg25Layer3", {0xFF, 0xE3, 0x84, 0x00}, AudioCodec::MpegLayer3, 12000, 2, 64000, 384, 576},
        AudioMutation{"Mp3FreeFormat", {0xFF, 0xFB, 0x04, 0x64}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Mp3BadBitrate", {0xFF, 0xFB, 0xF4, 0x64}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Mp3ReservedRate", {0xFF, 0xFB, 0x9C, 0x64}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Mp3ReservedVersion", {0xFF, 0xEB, 0x94, 0x64}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Mp3ReservedLayer", {0xFF, 0xF9, 0x94, 0x64}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Mp3Cut", {0xFF, 0xFB, 0x94}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Ac3", {0x0B, 0x77, 0x12, 0x34, 0x14, 0x40, 0x40, 0x00}, AudioCodec::Ac3, 48000, 2, 192000, 768, 1536},
        // acmod 7 (3/2) with cmixlev and surmixlev, lfeon: 5.1 at 44.1 kHz, 448 kbit/s, odd size code.
        AudioMutation{"Ac3FivePointOne441", {0x0B, 0x77, 0, 0, 0x5F, 0x40, 0xE1, 0x00}, AudioCodec::Ac3, 44100, 6, 448000, 1952, 1536},
        AudioMutation{"Ac3ReservedRate", {0x0B, 0x77, 0, 0, 0xD4, 0x40, 0x40, 0x00}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Ac3BadSizeCode", {0x0B, 0x77, 0, 0, 0x26, 0x40, 0x40, 0x00}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"EnhancedAc3", {0x0B, 0x77, 0, 0, 0x14, 0x80, 0x40, 0x00}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Ac3Cut", {0x0B, 0x77, 0, 0, 0x14, 0x40}, AudioCodec::Unknown, 0, 0, 0, 0, 0},
        AudioMutation{"Pcm", {0x12, 0x00, 0xF3, 0xFF, 0x40, 0x01}, AudioCodec::Unknown, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The SPS fixture's tick count is written with an emulation prevention byte;
// the cases above read its rate right only when the probe drops it.
TEST(BuiltSps, CarriesAnEmulationPreventionByte) {
    const Bytes sps = highProfileSps();
    bool escaped = false;
    for (std::size_t i = 2; i + 1 < sps.size(); ++i)
        escaped = escaped || (sps[i - 2] == 0 && sps[i - 1] == 0 && sps[i] == 3);
    EXPECT_TRUE(escaped);
}

// A VOP header: coding type, modulo_time_base seconds, the increment in 15
// bits (a VOL resolution of 30000), coded or not.
Bytes vop(char type, std::uint32_t seconds, std::uint32_t increment, bool coded = true) {
    BitWriter w;
    w.bits(std::string_view("IPBS").find(type), 2);
    for (std::uint32_t i = 0; i < seconds; ++i) w.bits(1, 1);
    w.bits(0, 1).bits(1, 1).bits(increment, 15).bits(1, 1).bits(coded, 1);
    return concat({{0, 0, 1, 0xB6}, w.finish()});
}

Bytes gov(std::uint32_t seconds) {
    BitWriter w;
    w.bits(0, 5).bits(0, 6).bits(1, 1).bits(seconds, 6).bits(0, 2);
    return concat({{0, 0, 1, 0xB3}, w.finish()});
}

// Times in decoding order as ffmpeg writes 29.97 fps with three B-frames
// across the first second, then XviD's packed chunk (P- and B-VOP) and the
// VOP it leaves uncoded behind: a B-VOP counts its seconds from the older of
// the last two time bases, a GOV sets the time base.
TEST(VopClock, TimesInDecodingOrderAcrossSecondsGovsAndPackedChunks) {
    VideoProbe vol;
    vol.codec = VideoCodec::Mpeg4Part2;
    vol.timeResolution = 30000;
    vol.vopIncrementBits = 15;
    const std::vector<Bytes> chunks = {
        vop('P', 0, 28028),
        vop('B', 0, 27027),
        vop('P', 1, 2032),
        vop('B', 0, 29029),
        vop('B', 1, 30),
        concat({gov(1), vop('I', 0, 6036)}),
        vop('B', 0, 3033),
        concat({vop('P', 0, 10040), vop('B', 0, 7037)}),
        vop('P', 0, 10040, false),
        concat({vop('S', 1, 40), vop('B', 0, 13013)}),
    };
    VopClock clock(vol);
    std::vector<std::uint64_t> ticks;
    for (const Bytes& c : chunks) clock.addChunk(c, ticks);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{28028, 27027, 32032, 29029, 30030, 36036, 33033, 40040, 37037,
                                                 40040, 60040, 43013}));
}

TEST(RawFrame, SizeOfOneFrame) {
    EXPECT_EQ(rawFrameBytes(640, 480, 24), 921600u);
    EXPECT_EQ(rawFrameBytes(161, 2, 24), 2u * 484u);  // rows padded to 4 bytes
    EXPECT_EQ(rawFrameBytes(320, 240, 12), 115200u);
    EXPECT_EQ(rawFrameBytes(320, 240, 7), 0u);
    EXPECT_TRUE(isRawFrame(153600, 320, 240, 16));
    EXPECT_FALSE(isRawFrame(153601, 320, 240, 16));
    EXPECT_FALSE(isRawFrame(0, 0, 0, 24));
}

}  // namespace
}  // namespace quorvel::header
