// Heads as real writers leave them: a recording killed early (its header
// still holds the writer's placeholders), an audio-only file, a main header
// longer than 56 bytes and a video rate of 0. Each through `quorvel-cli`, as a
// user runs it, and each file read after the repair by ffmpeg and GStreamer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/AviBuilder.h"
#include "support/CliRun.h"
#include "support/Ffmpeg.h"
#include "support/MediaReaders.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

[[nodiscard]] bool hasLine(const CliRun& run, const std::string& part) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

[[nodiscard]] std::string allLines(const CliRun& run) {
    std::string out;
    for (const std::string& l : run.lines) out += l + "\n";
    return out;
}

[[nodiscard]] bool haveGstElement(const std::string& name) {
    return runCommand("gst-inspect-1.0 " + name + " >/dev/null 2>&1") == 0;
}

// ffprobe's duration of one stream in seconds, from its last packet; NAN when none.
[[nodiscard]] double streamEnd(const std::string& path, int stream) {
    const std::string out = commandOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                          " -show_entries packet=pts_time -of csv=p=0 " + shellQuote(path) +
                                          " 2>/dev/null | tail -n 1");
    return out.empty() ? NAN : std::atof(out.c_str());
}

// What GStreamer's demuxer says while it reads every stream into a fakesink.
[[nodiscard]] std::string gstDemuxComplaints(const std::string& path) {
    int status = 0;
    const std::string out = commandOutput(
        "GST_DEBUG=avidemux:2 timeout 20 gst-launch-1.0 -q filesrc location=" + shellQuote(path) +
            " ! avidemux name=d d.video_0 ! queue ! fakesink d.audio_0 ! queue ! fakesink 2>&1 | "
            "grep -iE 'invalid|critical|error' | head -n 3",
        &status);
    return out;
}

// The streams gst-discoverer finds: "video", "audio", in its order.
[[nodiscard]] std::vector<std::string> gstStreams(const std::string& path) {
    const std::string out = commandOutput("gst-discoverer-1.0 " + shellQuote(path) + " 2>&1");
    std::vector<std::string> kinds;
    for (const char* kind : {"video #", "audio #"}) {
        if (out.find(kind) != std::string::npos) kinds.emplace_back(kind, 5);
    }
    return kinds;
}

// ---------------------------------------------------------------------------
// A GStreamer recording killed early: avimux has written its header with the
// placeholders it fills in only when it finishes (audio scale/rate 1/0,
// sample size 1, nAvgBytesPerSec 0, nBlockAlign 1).

struct KilledCase {
    const char* name;
    const char* encoder;  // the audio branch behind audiotestsrc
    const char* element;  // installed or the case is skipped
};

const KilledCase kKilled[] = {
    {"Mp2", "twolamemp2enc ! mpegaudioparse", "twolamemp2enc"},
    {"Mp3", "lamemp3enc ! mpegaudioparse", "lamemp3enc"},
    {"Ac3", "avenc_ac3 ! ac3parse", "avenc_ac3"},
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

// Records JPEG video and the case's audio into `path` and kills the writer
// after `seconds`, long before it would finish (10 minutes of recording).
void recordKilled(const KilledCase& c, const std::string& path, double seconds) {
    char after[16];
    std::snprintf(after, sizeof after, "%.2f", seconds);
    (void)runCommand("timeout -s KILL " + std::string(after) +
                     " gst-launch-1.0 -q videotestsrc num-buffers=15000 ! "
                     "video/x-raw,width=640,height=480,framerate=25/1 ! jpegenc ! avimux name=m ! filesink location=" +
                     shellQuote(path) + " audiotestsrc num-buffers=15000 samplesperbuffer=1920 ! "
                     "audio/x-raw,rate=48000,channels=2 ! " + c.encoder + " ! m. >/dev/null 2>&1");
}

class KilledWriter : public ::testing::TestWithParam<KilledCase> {};

TEST_P(KilledWriter, PlaceholdersAreFilledFromTheDataAndEveryReaderReadsEveryStream) {
    const KilledCase& c = GetParam();
    if (!haveGstElement("avimux") || !haveGstElement("jpegenc") || !haveGstElement(c.element) || !haveFfmpeg() ||
        !haveGstDiscoverer()) {
        GTEST_SKIP() << "the writer or a reader is not installed";
    }
    TempDir dir;
    const std::string path = dir.file("killed.avi");
    // Kill timing varies with the machine's load: later until the file holds audio.
    int audioPackets = 0;
    for (double seconds : {0.5, 1.0, 2.0, 4.0}) {
        recordKilled(c, path, seconds);
        audioPackets = ffprobePackets(path, 1);
        if (audioPackets >= 10) break;
    }
    ASSERT_GE(audioPackets, 10) << "the writer left no audio to repair";
    const int videoPackets = ffprobePackets(path, 0);
    const Bytes input = readFile(path);

    const CliRun check = runCli("check", path);
    EXPECT_EQ(check.status, 1) << allLines(check);
    EXPECT_TRUE(hasLine(check, "stream 1 dwRate is 0, a writer's placeholder; the repair writes ")) << allLines(check);
    EXPECT_TRUE(hasLine(check, "stream 1 nAvgBytesPerSec is 0, a writer's placeholder")) << allLines(check);

    const CliRun fix = runCli("fix", path);
    ASSERT_EQ(fix.status, 0) << allLines(fix);
    ASSERT_FALSE(fix.lines.empty());
    EXPECT_EQ(fix.lines.back(), "Fixed OK");

    // Every whole chunk is read; a chunk the kill cut short is not indexed.
    EXPECT_NEAR(ffprobePackets(path, 0), videoPackets, 1);
    EXPECT_NEAR(ffprobePackets(path, 1), audioPackets, 1);
    EXPECT_EQ(ffmpegDecodeErrors(path), "");
    // The audio ends with the video (each within a second), not minutes later.
    const double videoEnd = streamEnd(path, 0), audioEnd = streamEnd(path, 1);
    EXPECT_LT(std::fabs(audioEnd - videoEnd), 1.0) << "video " << videoEnd << " s, audio " << audioEnd << " s";
    EXPECT_EQ(gstStreams(path), (std::vector<std::string>{"video", "audio"}));
    EXPECT_EQ(gstDemuxComplaints(path), "");
    const std::optional<double> gst = gstDuration(path);
    ASSERT_TRUE(gst.has_value());
    EXPECT_LT(std::fabs(*gst - videoEnd), 1.0);

    EXPECT_EQ(brokenCliPromise(path, input), "");
    std::filesystem::remove(path);
    EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Gstreamer, KilledWriter, ::testing::ValuesIn(kKilled),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed past 1 GiB, avimux has begun its second RIFF: the OpenDML repair
// fills the same placeholders. The promises are tried with a copy on disk:
// the file is too big to hold twice in memory.
TEST(KilledWriter, AnOpenDmlRecordingGetsItsPlaceholdersFilledToo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the gigabyte-sized file is too slow under the sanitizers";
#endif
    if (!haveGstElement("avimux") || !haveGstElement("twolamemp2enc") || !haveFfmpeg() || !haveGstDiscoverer()) {
        GTEST_SKIP() << "the writer or a reader is not installed";
    }
    TempDir dir;
    const std::string path = dir.file("killed.avi"), copy = dir.file("copy.avi");
    const std::string q = shellQuote(path);
    ASSERT_EQ(runCommand("gst-launch-1.0 -q videotestsrc num-buffers=5000 ! "
                         "video/x-raw,width=640,height=480,format=I420,framerate=25/1 ! avimux name=m ! "
                         "filesink location=" + q + " audiotestsrc num-buffers=5000 samplesperbuffer=1920 ! "
                         "audio/x-raw,rate=48000,channels=2 ! twolamemp2enc ! mpegaudioparse ! m. "
                         ">/dev/null 2>&1 & pid=$!; "
                         "while kill -0 $pid 2>/dev/null; do "
                         "[ $(stat -c %s " + q + " 2>/dev/null || echo 0) -gt 1200000000 ] && kill -9 $pid && break; "
                         "sleep 0.05; done; wait $pid; true"), 0);
    ASSERT_GT(std::filesystem::file_size(path), 1200000000u) << "the writer ended before 1.2 GB";
    ASSERT_EQ(runCommand("cp " + q + " " + shellQuote(copy)), 0);

    const CliRun check = runCli("check", path);
    EXPECT_EQ(check.status, 1) << allLines(check);
    EXPECT_TRUE(hasLine(check, "Layout: OpenDML")) << allLines(check);
    EXPECT_TRUE(hasLine(check, "stream 1 dwRate is 0, a writer's placeholder; the repair writes 48000"))
        << allLines(check);
    const CliRun fix = runCli("fix", path);
    ASSERT_FALSE(fix.lines.empty());
    EXPECT_EQ(fix.lines.back(), "Fixed OK") << allLines(fix);

    const int video = ffprobePackets(path, 0), audio = ffprobePackets(path, 1);
    EXPECT_GT(video, 2000);
    EXPECT_GT(audio, 3000);
    const double videoEnd = streamEnd(path, 0), audioEnd = streamEnd(path, 1);
    EXPECT_LT(std::fabs(audioEnd - videoEnd), 1.0) << "video " << videoEnd << " s, audio " << audioEnd << " s";
    EXPECT_EQ(gstStreams(path), (std::vector<std::string>{"video", "audio"}));

    const CliRun after = runCli("check", path);
    EXPECT_EQ(after.status, 0) << allLines(after);
    EXPECT_EQ(checkedByteCount(after), std::optional<std::uint64_t>(0)) << allLines(after);
    const std::string repairedSum = commandOutput("md5sum < " + q);
    EXPECT_EQ(runCli("fix", path).status, 0);
    EXPECT_EQ(commandOutput("md5sum < " + q), repairedSum) << "a second repair changes nothing";
    EXPECT_EQ(runCli("undo", path).status, 0);
    EXPECT_EQ(runCommand("cmp -s " + q + " " + shellQuote(copy)), 0) << "undo gives the recording back";
    std::filesystem::remove(path);
    std::filesystem::remove(copy);
    EXPECT_TRUE(dir.entries().empty());
}

// ---------------------------------------------------------------------------
// Sound heads: none of them is taken for a lost one.

#define FF "ffmpeg -nostdin -v error -y "

TEST(SoundHead, AnAudioOnlyFileIsAnAviWithoutVideoAndStaysAsItIs) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* codec;
    };
    for (const Case& c : {Case{"mp3", "-c:a libmp3lame"}, Case{"pcm", "-c:a pcm_s16le"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("sound.avi");
        ASSERT_EQ(runCommand(FF "-f lavfi -i sine=d=2 " + std::string(c.codec) + " " + shellQuote(path)), 0);
        const Bytes input = readFile(path);
        for (const char* command : {"check", "fix"}) {
            const CliRun run = runCli(command, path);
            EXPECT_EQ(run.status, 3) << command << "\n" << allLines(run);
            EXPECT_FALSE(hasLine(run, "lost")) << command << "\n" << allLines(run);
        }
        EXPECT_TRUE(hasLine(runCli("check", path), "Verdict: not an AVI file with video"));
        EXPECT_EQ(readFile(path), input);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"sound.avi"});
    }
}

// The file with its main header grown to `avihSize` bytes (the extra ones
// zero, a pad byte behind an odd size when `pad`), the header list and RIFF
// sizes grown with it. The idx1 offsets count from "movi" and stay right.
[[nodiscard]] Bytes withLongerMainHeader(const Bytes& file, std::uint32_t avihSize, bool pad) {
    const std::uint32_t grow = avihSize + (pad ? avihSize & 1 : 0) - 56;
    Bytes out(file.begin(), file.begin() + 88);
    out.insert(out.end(), grow, 0);
    out.insert(out.end(), file.begin() + 88, file.end());
    auto put = [&](std::size_t at, std::uint32_t v) {
        const Bytes b = le32(v);
        std::copy(b.begin(), b.end(), out.begin() + long(at));
    };
    put(4, readLE32At(file, 4) + grow);
    put(16, readLE32At(file, 16) + grow);
    put(28, avihSize);
    return out;
}

TEST(SoundHead, AMainHeaderOfItsOwnSizeIsReadLikePlayersReadIt) {
    if (!haveFfmpeg() || !haveMediainfo()) GTEST_SKIP() << "ffmpeg or mediainfo is not installed";
    TempDir dir;
    const std::string source = dir.file("source.avi");
    ASSERT_EQ(runCommand(FF "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine -t 2 -c:v mjpeg "
                            "-c:a pcm_s16le " + shellQuote(source)), 0);
    const Bytes original = readFile(source);
    std::filesystem::remove(source);
    // ffmpeg reads an odd avih without its pad byte, GStreamer with it.
    struct Case {
        std::uint32_t avihSize;
        bool pad;
    };
    for (const Case c : {Case{64, true}, Case{65, true}, Case{65, false}}) {
        SCOPED_TRACE(std::to_string(c.avihSize) + (c.pad ? " bytes and a pad byte" : " bytes"));
        const std::string path = dir.file("long-avih.avi");
        const Bytes input = withLongerMainHeader(original, c.avihSize, c.pad);
        writeFile(path, input);
        ASSERT_EQ(mediainfoVideo(path).value_or(MediainfoVideo{}).frames, 50) << "players read the file";
        const int videoPackets = ffprobePackets(path, 0), audioPackets = ffprobePackets(path, 1);

        const CliRun inspect = runCli("inspect", path);
        EXPECT_EQ(inspect.status, 0) << allLines(inspect);
        EXPECT_TRUE(hasLine(inspect, "AVI File")) << allLines(inspect);
        EXPECT_TRUE(hasLine(inspect, "0:0:2")) << allLines(inspect);
        const CliRun check = runCli("check", path);
        EXPECT_EQ(check.status, 0) << allLines(check);
        EXPECT_FALSE(hasLine(check, "lost")) << allLines(check);
        const CliRun fix = runCli("fix", path);
        EXPECT_EQ(fix.status, 0) << allLines(fix);
        EXPECT_FALSE(hasLine(fix, "lost")) << allLines(fix);
        EXPECT_EQ(ffprobePackets(path, 0), videoPackets);
        EXPECT_EQ(ffprobePackets(path, 1), audioPackets);
        if (readFile(path) != input) EXPECT_EQ(brokenCliPromise(path, input), "");
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".undo");
        EXPECT_TRUE(dir.entries().empty());
    }
}

// A video rate of 0 is a writer's placeholder: the SPS tells H.264's, and the
// main header's frame time what readers fall back on for MJPEG.
TEST(SoundHead, AVideoRateOfZeroIsFilledNotTakenForALostHeader) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* args;
        std::uint32_t fps;
    };
    const Case cases[] = {
        {"h264 at 30 fps, from its SPS", "-f lavfi -i testsrc=size=160x120:rate=30 -t 2 -c:v libx264", 30},
        {"mjpeg at 25 fps, from the main header", "-f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v mjpeg", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("rate0.avi");
        ASSERT_EQ(runCommand(FF + std::string(c.args) + " " + shellQuote(path)), 0);
        Bytes input = readFile(path);
        const RiffLayout layout = readRiffLayout(input);
        ASSERT_FALSE(layout.streams.empty());
        const std::uint32_t ratePos = layout.streams[0].blockPos + 24;
        ASSERT_EQ(readLE32At(input, ratePos), c.fps);
        std::fill(input.begin() + ratePos, input.begin() + ratePos + 4, 0);
        writeFile(path, input);

        const CliRun check = runCli("check", path);
        EXPECT_EQ(check.status, 1) << allLines(check);
        EXPECT_TRUE(hasLine(check, "stream 0 dwRate is 0, a writer's placeholder; the repair writes " +
                                       std::to_string(c.fps)))
            << allLines(check);
        const CliRun fix = runCli("fix", path);
        ASSERT_FALSE(fix.lines.empty()) << allLines(fix);
        EXPECT_EQ(fix.lines.back(), "Fixed OK") << allLines(fix);
        EXPECT_FALSE(hasLine(fix, "lost")) << allLines(fix);
        EXPECT_EQ(readLE32At(readFile(path), ratePos), c.fps);
        EXPECT_TRUE(hasLine(runCli("inspect", path), "0:0:2"));
        EXPECT_EQ(ffmpegDecodeErrors(path), "");
        EXPECT_EQ(brokenCliPromise(path, input), "");
    }
}

}  // namespace
}  // namespace quorvel::test
