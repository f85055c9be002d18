// What a user tells a header from the data: the frame rate and audio format
// as text, the frame rate MPEG-4 VOP times give, and the AAC header an audio
// format given builds.

#include <gtest/gtest.h>

#include "avi/AviLayout.h"
#include "header/DataOptionText.h"
#include "header/HeaderFromData.h"

namespace quorvel::header {
namespace {

using namespace quorvel::avi;

TEST(DataOptionText, FrameRates) {
    struct Case {
        const char* text;
        // No value means that the text has to be refused.
        std::optional<Rational> rate;
    };
    // Decimals are taken literally and reduced, 12.5 = 125/10 = 25/2, except for the rounded NTSC
    // rates: 29.97 means 30000/1001, with or without a trailing zero, while 29.971 stays
    // 29971/1000. The refused rows cover a rate of zero, a zero denominator, a missing digit on
    // either side of the point, five decimals, a sign, trailing text, and values above 1000.
    const Case cases[] = {
        {"25", Rational{25, 1}},
        {"29.97", Rational{30000, 1001}},
        {"23.976", Rational{24000, 1001}},
        {"59.94", Rational{60000, 1001}},
        {"30000/1001", Rational{30000, 1001}},
        {"12.5", Rational{25, 2}},
        {"29.970", Rational{30000, 1001}},
        {"29.971", Rational{29971, 1000}},
        {"59.9", Rational{599, 10}},
        {"50/2", Rational{25, 1}},
        {"1000", Rational{1000, 1}},
        {"1001", std::nullopt},
        {"0", std::nullopt},
        {"25/0", std::nullopt},
        {"2.", std::nullopt},
        {".5", std::nullopt},
        {"1.23456", std::nullopt},
        {"-25", std::nullopt},
        {"25fps", std::nullopt},
        {"", std::nullopt},
        {"4294967295.9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseFrameRate(c.text), c.rate);
    }
}

TEST(DataOptionText, AudioFormatsSetOneAndClearTheOther) {
    struct Case {
        const char* text;
        bool accepted;
        bool pcm;  // else AAC
        // `bits` is 0 and not compared for AAC, which takes no such field; a fourth field there
        // makes the text invalid.
        std::uint32_t rate, channels, bits;
    };
    const Case cases[] = {
        {"pcm:48000:2:16", true, true, 48000, 2, 16},
        {"pcm:8000:1:8", true, true, 8000, 1, 8},
        {"aac:48000:2", true, false, 48000, 2, 0},
        {"aac:44100:6", true, false, 44100, 6, 0},
        {"aac:48000:8", true, false, 48000, 8, 0},
        {"aac:48000:7", false, false, 0, 0, 0},  // no channel configuration has 7
        {"aac:48000:2:16", false, false, 0, 0, 0},
        {"aac:48000", false, false, 0, 0, 0},
        {"pcm:48000:2:12", false, false, 0, 0, 0},
        {"pcm:48000:2", false, false, 0, 0, 0},
        {"pcm:500:2:16", false, false, 0, 0, 0},
        {"pcm:48000::16", false, false, 0, 0, 0},
        {"mp3:48000:2", false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DataOptions options;
        // Both formats start out set, to a rate that no row uses. So a format that should have
        // been cleared, or a value that was not replaced, shows up below.
        options.pcm = PcmFormat{22050, 1, 8};
        options.aac = AacFormat{22050, 1};
        const DataOptions before = options;
        ASSERT_EQ(parseAudioFormat(c.text, options), c.accepted);
        // A refused text must not change the options, not even in part: both formats are still
        // there with their old rates.
        if (!c.accepted) {
            EXPECT_EQ(options.pcm->sampleRate, before.pcm->sampleRate);
            EXPECT_EQ(options.aac->sampleRate, before.aac->sampleRate);
            continue;
        }
        EXPECT_EQ(options.pcm.has_value(), c.pcm);
        EXPECT_EQ(options.aac.has_value(), !c.pcm);
        if (c.pcm) {
            EXPECT_EQ(options.pcm->sampleRate, c.rate);
            EXPECT_EQ(options.pcm->channels, c.channels);
            EXPECT_EQ(options.pcm->bitsPerSample, c.bits);
        } else {
            EXPECT_EQ(options.aac->sampleRate, c.rate);
            EXPECT_EQ(options.aac->channels, c.channels);
        }
    }
}

// Display times of VOPs in decoding order: with B-frames the times come out
// of order and the step between neighbours is not the frame step.
TEST(VopFrameRate, TheMostCommonStepInDisplayOrder) {
    struct Case {
        const char* name;
        // The times as the VOPs come in the data, counted in units of 1/resolution second.
        std::vector<std::uint64_t> ticks;
        std::uint32_t resolution;
        std::optional<Rational> rate;
    };
    // The rate is the resolution over the step found most often between sorted, differing times.
    // "two B-frames" sorts to 0 to 9, all steps 1, so 25/1; at 29.97 each step is 1001 of 30000.
    // "packed" sorts to 0 1 2 3 3 4 5 6 6 9: step 1 comes six times, 3 once, and the two repeats
    // give no step. In "one time read a second off" step 1 comes seven times against a single 2
    // and a single 22. With no two different times there is no rate.
    const Case cases[] = {
        {"no B-frames", {0, 1, 2, 3, 4}, 25, Rational{25, 1}},
        {"two B-frames", {0, 3, 1, 2, 6, 4, 5, 9, 7, 8}, 25, Rational{25, 1}},
        {"three B-frames at 29.97", {0, 4004, 1001, 2002, 3003, 8008, 5005, 6006, 7007}, 30000, Rational{30000, 1001}},
        // XviD's packed chunks: an uncoded VOP repeats the time of the P-VOP.
        {"packed", {0, 3, 1, 2, 3, 6, 4, 5, 6, 9}, 25, Rational{25, 1}},
        {"a dropped frame", {0, 1, 2, 4, 5, 6, 7}, 25, Rational{25, 1}},
        {"one time read a second off", {0, 1, 2, 3, 4, 5, 6, 31, 8, 9}, 25, Rational{25, 1}},
        {"one time", {7}, 25, std::nullopt},
        {"all alike", {3, 3, 3}, 25, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vopFrameRate(c.ticks, c.resolution), c.rate);
    }
}

// A survey of one JPEG video stream and one audio stream whose chunks tell no format.
DataSurvey jpegWithUntoldAudio() {
    DataSurvey survey;
    survey.found = true;
    StreamSurvey video;
    video.number = 0;
    video.chunks = 100;
    video.video.codec = VideoCodec::Jpeg;
    video.video.width = 320;
    video.video.height = 240;
    StreamSurvey audio;
    audio.number = 1;
    audio.kind = ChunkKind::Audio;
    // Count, total and largest size are all that the header's length, byte rate and block size can
    // come from, since this stream tells no format. The average of 500 and the largest of 700
    // differ so that a mix-up would be seen.
    audio.chunks = 188;  // 4 s of 1024-sample frames at 48 kHz
    audio.bytes = 188 * 500;
    audio.largest = 700;
    survey.streams = {video, audio};
    return survey;
}

TEST(AacFromOptions, AnAacLcHeaderWithItsConfiguration) {
    struct Case {
        std::uint32_t rate, channels;
        // The bytes expected behind the WAVEFORMATEX. A rate that is written out adds 24 bits,
        // hence five bytes and not two.
        std::vector<std::uint8_t> config;
    };
    const Case cases[] = {
        {48000, 2, {0x11, 0x90}},
        {44100, 1, {0x12, 0x08}},
        {8000, 6, {0x15, 0xB0}},
        {48000, 8, {0x11, 0xB8}},                      // 7.1: channel configuration 7
        {50000, 2, {0x17, 0x80, 0x61, 0xA8, 0x10}},    // no index for the rate: written out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch");
        DataOptions options;
        // The survey gives the video's picture size but no frame rate, so the options supply one.
        options.fps = Rational{25, 1};
        options.aac = AacFormat{c.rate, c.channels};
        const BuiltHeader built = headerFromData(jpegWithUntoldAudio(), options);
        ASSERT_TRUE(built.status.ok()) << built.status.message();
        const StreamPart& audio = built.model.streams.at(1);
        // One chunk is one frame of 1024 samples, so scale over rate is the time of a chunk and
        // the length counts chunks: 188 * 1024 / 48000 is about 4 s. Sample size 0 marks chunks of
        // varying size.
        EXPECT_EQ(audio.strh.field(AVIStreamHeader::kDwScale), 1024u);
        EXPECT_EQ(audio.strh.field(AVIStreamHeader::kDwRate), c.rate);
        EXPECT_EQ(audio.strh.field(AVIStreamHeader::kDwSampleSize), 0u);
        EXPECT_EQ(audio.strh.field(AVIStreamHeader::kDwLength), 188u);
        // Has to stop the test on a mismatch, because the reads below index into strf and take its
        // end as the configuration.
        ASSERT_EQ(audio.strf.size(), WAVEFORMATEX::kSize + c.config.size());
        EXPECT_EQ(loadLE16(&audio.strf[WAVEFORMATEX::kWFormatTag]), 0x00FF);
        EXPECT_EQ(loadLE16(&audio.strf[WAVEFORMATEX::kNChannels]), c.channels);
        EXPECT_EQ(loadLE32(&audio.strf[WAVEFORMATEX::kNSamplesPerSec]), c.rate);
        // The average chunk of 500 bytes times the chunks per second, rounded down: at 48 kHz 500
        // * 48000 / 1024 = 23437.
        EXPECT_EQ(loadLE32(&audio.strf[WAVEFORMATEX::kNAvgBytesPerSec]), 500u * c.rate / 1024);
        // The larger of a bound per channel and the largest chunk seen. Even one channel gives 768
        // here, above the 700 of the survey.
        EXPECT_EQ(loadLE16(&audio.strf[WAVEFORMATEX::kNBlockAlign]), std::max(768u * c.channels, 700u));
        EXPECT_EQ(loadLE16(&audio.strf[WAVEFORMATEX::kCbSize]), c.config.size());
        EXPECT_EQ(std::vector<std::uint8_t>(audio.strf.begin() + WAVEFORMATEX::kSize, audio.strf.end()), c.config);
    }
}

}  // namespace
}  // namespace quorvel::header
