// The probes on the first bytes that real encoders write: ffmpeg makes one
// elementary stream per case, and the probe's answer is compared with the
// settings it was made with. For audio the frame length is checked against
// where the next frame header really is.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "header/probe/CodecProbe.h"
#include "support/TempDir.h"

namespace quorvel::header {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const test::TempDir& dir, const std::string& input, const std::string& args) {
    const std::string out = dir.file("stream");
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + input + " " + args + " " +
                            test::shellQuote(out);
    if (test::runCommand(cmd) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The NAL units of an Annex B stream behind 4-byte lengths, as in a file
// whose H.264 is stored the way MP4 stores it.
Bytes toLengthPrefixed(const Bytes& annexB) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= annexB.size(); ++i)
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) starts.push_back(i + 3);
    Bytes out;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annexB.size();
        while (end > starts[n] && annexB[end - 1] == 0) --end;  // the 4-byte code's leading zero
        const auto length = std::uint32_t(end - starts[n]);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(length >> shift));
        out.insert(out.end(), annexB.begin() + long(starts[n]), annexB.begin() + long(end));
    }
    return out;
}

struct VideoCase {
    const char* name;
    const char* args;  // size and rate go into the test source
    const char* size;
    int fps;
    VideoCodec codec;
    std::uint32_t width, height;
    std::optional<Rational> rate;
    bool lengthPrefixed = false;
};

class EncoderVideo : public testing::TestWithParam<VideoCase> {};

TEST_P(EncoderVideo, SaysCodecSizeAndRate) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const VideoCase& c = GetParam();
    test::TempDir dir;
    const std::string source = std::string("testsrc=size=") + c.size + ":rate=" + std::to_string(c.fps);
    Bytes bytes = encode(dir, source, std::string("-frames:v 3 ") + c.args);
    ASSERT_FALSE(bytes.empty());
    if (c.lengthPrefixed) bytes = toLengthPrefixed(bytes);
    const VideoProbe probe = probeVideo(bytes);
    EXPECT_EQ(probe.codec, c.codec);
    EXPECT_EQ(probe.width, c.width);
    EXPECT_EQ(probe.height, c.height);
    EXPECT_EQ(probe.frameRate, c.rate);
    EXPECT_EQ(probe.lengthPrefixed, c.lengthPrefixed);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, EncoderVideo,
    testing::Values(
        VideoCase{"Mjpeg", "-c:v mjpeg -f mjpeg", "320x240", 25, VideoCodec::Jpeg, 320, 240, {}},
        VideoCase{"H264", "-c:v libx264 -f h264", "320x240", 25, VideoCodec::H264, 320, 240,
                  Rational{25, 1}},
        // 322×242 is coded as 336×256 macroblocks and cropped.
        VideoCase{"H264Cropped", "-c:v libx264 -f h264", "322x242", 30, VideoCodec::H264, 322, 242,
                  Rational{30, 1}},
        VideoCase{"H264Baseline", "-c:v libx264 -profile:v baseline -pix_fmt yuv420p -f h264", "176x144", 15,
                  VideoCodec::H264, 176, 144, Rational{15, 1}},
        VideoCase{"H264LengthPrefixed", "-c:v libx264 -f h264", "640x480", 25, VideoCodec::H264,
                  640, 480, Rational{25, 1}, true},
        VideoCase{"Mpeg4", "-c:v mpeg4 -f m4v", "352x288", 30, VideoCodec::Mpeg4Part2, 352, 288, {}},
        // Xvid's VOL has a fixed VOP rate.
        VideoCase{"Xvid", "-c:v libxvid -f m4v", "640x480", 25, VideoCodec::Mpeg4Part2, 640, 480,
                  Rational{25, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ffmpeg's MPEG-4 VOL has no fixed VOP rate: the rate comes from two frames'
// times in ticks of the VOL's resolution.
TEST(EncoderMpeg4, FrameRateFromTwoVops) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    const Bytes bytes = encode(dir, "testsrc=size=352x288:rate=30", "-frames:v 3 -c:v mpeg4 -f m4v");
    const VideoProbe vol = probeVideo(bytes);
    ASSERT_EQ(vol.timeResolution, 30u);
    std::vector<std::size_t> vops;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB6)
            vops.push_back(i);
    ASSERT_GE(vops.size(), 2u);
    const auto first = probeVopTicks(std::span(bytes), vol);
    const auto second = probeVopTicks(std::span(bytes).subspan(vops[1]), vol);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second - *first, 1u);
}

// With B-frames the VOPs come in decoding order; the clock gives each its
// display time, so that in time order every frame is one step after the last
// (three seconds: the time base moves on twice, GOV headers set it).
TEST(EncoderMpeg4, VopClockPutsBFramesInDisplayOrder) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* rate;
        const char* bframes;
        std::uint32_t resolution, step;
    };
    const Case cases[] = {{"25", "0", 25, 1}, {"25", "2", 25, 1}, {"30000/1001", "3", 30000, 1001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " fps, " + c.bframes + " B-frames");
        test::TempDir dir;
        const Bytes bytes = encode(dir, std::string("testsrc=size=176x144:rate=") + c.rate,
                                   std::string("-t 3 -c:v mpeg4 -bf ") + c.bframes + " -f m4v");
        const VideoProbe vol = probeVideo(bytes);
        ASSERT_EQ(vol.timeResolution, c.resolution);
        VopClock clock(vol);
        std::vector<std::uint64_t> ticks;
        clock.addChunk(bytes, ticks);  // the clock keeps its time bases from chunk to chunk
        ASSERT_GT(ticks.size(), 70u);
        std::sort(ticks.begin(), ticks.end());
        for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], c.step) << i;
    }
}

struct AudioCase {
    const char* name;
    const char* args;
    int rate;
    AudioCodec codec;
    std::uint32_t channels, bitrate, samplesPerFrame;
};

class EncoderAudio : public testing::TestWithParam<AudioCase> {};

TEST_P(EncoderAudio, SaysFormatAndFrameLength) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const AudioCase& c = GetParam();
    test::TempDir dir;
    const Bytes bytes = encode(dir, "sine=duration=0.5:sample_rate=" + std::to_string(c.rate), c.args);
    ASSERT_FALSE(bytes.empty());
    const AudioProbe probe = probeAudio(bytes);
    EXPECT_EQ(probe.codec, c.codec);
    EXPECT_EQ(probe.sampleRate, std::uint32_t(c.rate));
    EXPECT_EQ(probe.channels, c.channels);
    EXPECT_EQ(probe.bitrate, c.bitrate);
    EXPECT_EQ(probe.samplesPerFrame, c.samplesPerFrame);
    // The next frame begins where this one ends.
    ASSERT_GT(bytes.size(), probe.frameBytes + 8);
    EXPECT_EQ(probeAudio(std::span(bytes).subspan(probe.frameBytes)).codec, c.codec);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, EncoderAudio,
    testing::Values(
        AudioCase{"Mp3", "-c:a libmp3lame -b:a 128k -ac 2 -write_xing 0 -id3v2_version 0 -f mp3",
                  44100, AudioCodec::MpegLayer3, 2, 128000, 1152},
        AudioCase{"Mp3Mpeg2Mono", "-c:a libmp3lame -b:a 32k -ac 1 -write_xing 0 -id3v2_version 0 -f mp3",
                  22050, AudioCodec::MpegLayer3, 1, 32000, 576},
        AudioCase{"Mp2", "-c:a mp2 -b:a 192k -ac 2 -f mp2", 48000, AudioCodec::MpegLayer2, 2, 192000,
                  1152},
        AudioCase{"Ac3Stereo", "-c:a ac3 -b:a 192k -ac 2 -f ac3", 48000, AudioCodec::Ac3, 2, 192000,
                  1536},
        AudioCase{"Ac3FivePointOne", "-c:a ac3 -b:a 384k -ac 6 -f ac3", 44100, AudioCodec::Ac3, 6,
                  384000, 1536}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::header
