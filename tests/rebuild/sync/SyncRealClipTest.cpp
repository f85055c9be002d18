#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "rebuild/run/RebuildOperation.h"
#include "support/AviBuilder.h"
#include "support/Ffmpeg.h"
#include "support/RecordingWindow.h"
#include "support/RepairPromises.h"
#include "support/SyncMeasure.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

constexpr double kFrame = 1.0 / 25 + 1e-9;
constexpr int kSeconds = 6;

bool ffmpegWriter(const std::string& path, const std::string& codecs) {
    const std::string s = std::to_string(kSeconds);
    return runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=" + s +
                      " -f lavfi -i sine=f=440:r=48000:d=" + s + " -ac 2 " + codecs + " " + shellQuote(path)) == 0;
}

bool gstWriter(const std::string& path) {
    return runCommand("gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(kSeconds * 25) +
                      " ! video/x-raw,width=160,height=120,framerate=25/1 ! jpegenc ! avimux name=m ! filesink "
                      "location=" + shellQuote(path) + " audiotestsrc num-buffers=" + std::to_string(kSeconds * 50) +
                      " samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=2,format=S16LE ! m. >/dev/null 2>&1") == 0;
}

bool mencoderWriter(const std::string& path) {
    const std::string yuv = path + ".yuv", wav = path + ".wav", s = std::to_string(kSeconds);
    const bool ok =
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=" + s +
                   " -pix_fmt yuv420p -f rawvideo " + shellQuote(yuv) + " -f lavfi -i sine=f=440:r=48000:d=" + s +
                   " -ac 2 " + shellQuote(wav)) == 0 &&
        runCommand("mencoder -really-quiet -demuxer rawvideo -rawvideo w=160:h=120:fps=25:format=i420 " +
                   shellQuote(yuv) + " -audiofile " + shellQuote(wav) +
                   " -ovc lavc -lavcopts vcodec=mpeg4 -oac mp3lame -o " + shellQuote(path) + " >/dev/null 2>&1") == 0;
    std::remove(yuv.c_str());
    std::remove(wav.c_str());
    return ok;
}

struct Writer {
    const char* name;
    const char* tool;
    std::function<bool(const std::string&)> make;
    // What lost audio is filled with, where the test looks at it.
    const char* audioFill = nullptr;
};

const Writer kWriters[] = {
    {"ffmpeg_mjpeg_pcm", "ffmpeg", [](const std::string& p) { return ffmpegWriter(p, "-c:v mjpeg -c:a pcm_s16le"); }},
    {"ffmpeg_mpeg4_mp3", "ffmpeg", [](const std::string& p) { return ffmpegWriter(p, "-c:v mpeg4 -c:a libmp3lame"); }},
    {"ffmpeg_mpeg4_ac3", "ffmpeg", [](const std::string& p) { return ffmpegWriter(p, "-c:v mpeg4 -c:a ac3"); },
     "silent AC-3 frames"},
    {"gstreamer_jpeg_pcm", "gst-launch-1.0", gstWriter},
    {"mencoder_mpeg4_mp3", "mencoder", mencoderWriter},
};

enum class Harm { Zeros, RandomBytes, WrongSize };

struct Case {
    const Writer* writer;
    Harm harm;
    bool indexKept;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const char* harm[] = {"Zeros", "RandomBytes", "WrongSize"};
    return std::string(info.param.writer->name) + "_" + harm[int(info.param.harm)] +
           (info.param.indexKept ? "_IndexKept" : "_IndexCutOff");
}

// The chunk whose id lies nearest behind `pos`, walking movi from its start.
std::uint32_t chunkBehind(const Bytes& b, const RiffLayout& l, std::uint64_t pos) {
    std::uint32_t p = l.moviStart + 4;
    while (p < pos) {
        const std::string id(b.begin() + p, b.begin() + p + 4);
        const std::uint32_t size = readLE32At(b, p + 4);
        p += id == "LIST" ? 12 : 8 + size + (size & 1);
    }
    return p;
}

// Damaged in the middle of movi: 20000 bytes of zeros at 40 %, of random
// bytes at 60 %, or one size field with a bit flipped at 50 %.
Bytes damage(const Bytes& clip, Harm harm, bool indexKept) {
    const RiffLayout l = readRiffLayout(clip);
    Bytes b = clip;
    const std::uint64_t moviEnd = l.idx1Pos.value_or(std::uint32_t(b.size()));
    const std::uint64_t length = moviEnd - l.moviStart;
    std::mt19937 random(11);
    switch (harm) {
        case Harm::Zeros: std::fill_n(b.begin() + long(l.moviStart + length * 2 / 5), 20000, 0); break;
        case Harm::RandomBytes:
            for (std::uint64_t p = l.moviStart + length * 3 / 5, end = p + 20000; p < end; ++p) b[p] = std::uint8_t(random());
            break;
        case Harm::WrongSize: {
            const std::uint32_t at = chunkBehind(clip, l, l.moviStart + length / 2);
            const Bytes wrong = le32(readLE32At(clip, at + 4) ^ 0x4000u);
            std::copy(wrong.begin(), wrong.end(), b.begin() + at + 4);
            break;
        }
    }
    if (!indexKept && l.idx1Pos) b.resize(*l.idx1Pos);
    return b;
}

bool repairFile(const std::string& path, bool keepSync, std::string* log = nullptr) {
    RecordingWindow window;
    window.name = path;
    RebuildOptions options;
    options.keepSync = keepSync;
    const bool fixed = runRebuild(window, options) == RebuildOutcome::Fixed;
    for (const std::string& line : window.log) {
        if (log) *log += line + "\n";
    }
    return fixed;
}

class SyncOfRealClips : public ::testing::TestWithParam<Case> {};

// Each chunk of the repaired file, mapped back to the clip by its offset and
// timed by the repaired file's own index and headers, and by ffmpeg's packet
// timestamps, read from the start and right after a seek behind the damage:
// with --keep-sync audio and video stay within one video frame
// of each other everywhere; the promises of a repair hold for the result.
TEST_P(SyncOfRealClips, AudioAndVideoStayWithinOneFrame) {
    const Case& c = GetParam();
    if (runCommand(std::string("command -v ") + c.writer->tool + " >/dev/null 2>&1") != 0) GTEST_SKIP();
    TempDir dir;
    ASSERT_TRUE(c.writer->make("clip.avi"));
    const Bytes clip = readFile("clip.avi");
    const Bytes damaged = damage(clip, c.harm, c.indexKept);

    writeFile("plain.avi", damaged);
    ASSERT_TRUE(repairFile("plain.avi", false));
    writeFile("kept.avi", damaged);
    std::string keptLog;
    ASSERT_TRUE(repairFile("kept.avi", true, &keptLog));
    const Bytes kept = readFile("kept.avi");

    const SyncDrift plain = indexDrift(clip, readFile("plain.avi"));
    const SyncDrift byIndex = indexDrift(clip, kept);
    const SyncDrift byFfmpeg = ffprobeDrift("clip.avi", "kept.avi");
    // A seek to 80 % of the clip lands behind the damaged stretch (at 60 % of movi at the latest).
    const SyncDrift afterSeek = ffprobeDriftAfterSeek("clip.avi", "kept.avi", kSeconds * 0.8);
    RecordProperty("plainDriftMs", std::to_string(std::lround(plain.worst * 1000)));
    RecordProperty("keptDriftMs", std::to_string(std::lround(byIndex.worst * 1000)));
    RecordProperty("keptDriftAfterSeekMs", std::to_string(std::lround(afterSeek.worst * 1000)));
    // 20000 bytes of zeros cost every writer's clip more than a frame of sync with the plain repair.
    if (c.harm == Harm::Zeros) EXPECT_GT(plain.worst, kFrame);
    EXPECT_LE(byIndex.worst, kFrame) << "the plain repair's drift: " << plain.worst;
    EXPECT_LE(byFfmpeg.worst, kFrame);
    EXPECT_LE(afterSeek.worst, kFrame);
    EXPECT_GT(byIndex.mapped, 50u);
    EXPECT_GT(byFfmpeg.mapped, 50u);
    EXPECT_GT(afterSeek.mapped, 15u) << "frames read after the seek";
    if (c.writer->audioFill) {
        // Lost audio comes back as frames of the stream's format: the audio decodes without an error, and
        // where the old index told what was lost, to as many samples as the clip's.
        if (c.harm != Harm::WrongSize) {
            EXPECT_NE(keptLog.find(c.writer->audioFill), std::string::npos) << keptLog;
        }
        const std::string samples = " -map 0:a -f s16le - 2>errors.txt | wc -c";
        const std::string keptSamples = commandOutput("ffmpeg -nostdin -v error -i kept.avi" + samples);
        EXPECT_EQ(readFile("errors.txt"), Bytes{});
        if (c.indexKept) {
            EXPECT_EQ(keptSamples, commandOutput("ffmpeg -nostdin -v error -i clip.avi" + samples));
        }
    }
    EXPECT_EQ(brokenPromise("kept.avi", damaged, true), "");
}

std::vector<Case> allCases() {
    std::vector<Case> out;
    for (const Writer& w : kWriters) {
        for (Harm h : {Harm::Zeros, Harm::RandomBytes, Harm::WrongSize}) {
            for (bool kept : {true, false}) out.push_back({&w, h, kept});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Writers, SyncOfRealClips, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace quorvel::rebuild
