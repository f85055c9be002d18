// Healthy recordings as the machine's writers make them (ffmpeg, GStreamer's
// avimux, mencoder), classic and OpenDML: `quorvel-cli check` calls each
// healthy, and `fix` leaves each byte for byte as it was, unwritten, without
// an undo file, and says so; also avimux's, whose index counts from the start
// of the file and whose audio length is one sample short, differences
// readers do not use. One file at a time, deleted after its case.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "support/MediaReaders.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

enum class Writer { Ffmpeg, Gstreamer, Mencoder };

struct WriterCase {
    const char* name;
    Writer writer;
    bool odml;
    // The command that writes OUT (mencoder: from SRC, which the ffmpeg command `source` writes).
    const char* command;
    const char* source = nullptr;
    bool absoluteIdx1 = false;  // the writer's idx1 offsets count from the start of the file
};

// Test pictures and a tone; OpenDML needs more than 1 GiB: 100 s of raw 640x480 video.
#define FF_ARGS(size, seconds) \
    "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" size ":rate=25 -f lavfi -i sine -t " seconds " "
#define FF_SMALL FF_ARGS("320x240", "4")
#define FF_BIG FF_ARGS("640x480", "100") "-c:v rawvideo -pix_fmt yuv420p "
// avimux with 44.1 kHz audio in buffers of 1000 samples: it records the audio
// length from the time stamps, one sample short of the samples it wrote.
#define GST_AVIMUX "gst-launch-1.0 -q avimux name=m ! filesink location=OUT "
#define GST_AUDIO(buffers) \
    "audiotestsrc num-buffers=" buffers " samplesperbuffer=1000 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! m."

const WriterCase kCases[] = {
    {"FfmpegMjpegPcm", Writer::Ffmpeg, false, FF_SMALL "-c:v mjpeg -c:a pcm_s16le OUT"},
    {"FfmpegMpeg4Mp3", Writer::Ffmpeg, false, FF_SMALL "-c:v mpeg4 -c:a libmp3lame OUT"},
    {"FfmpegRawvideoPcm", Writer::Ffmpeg, false,
     FF_ARGS("160x120", "4") "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le OUT"},
    {"GstreamerJpegPcm", Writer::Gstreamer, false,
     GST_AVIMUX "videotestsrc num-buffers=100 ! video/x-raw,width=320,height=240,framerate=25/1 ! jpegenc ! m. "
                GST_AUDIO("176"),
     nullptr, true},
    {"GstreamerJpeg", Writer::Gstreamer, false,
     GST_AVIMUX "videotestsrc num-buffers=100 ! video/x-raw,width=320,height=240,framerate=25/1 ! jpegenc ! m.",
     nullptr, true},
    {"MencoderMpeg4Mp3", Writer::Mencoder, false, "mencoder -really-quiet SRC -ovc copy -oac copy -o OUT",
     FF_SMALL "-c:v mpeg4 -c:a libmp3lame SRC"},
    {"FfmpegOpenDmlRawvideoVbrMp3", Writer::Ffmpeg, true, FF_BIG "-c:a libmp3lame OUT"},
    {"GstreamerOpenDmlRawvideoPcm", Writer::Gstreamer, true,
     GST_AVIMUX "videotestsrc num-buffers=2500 ! video/x-raw,width=640,height=480,format=I420,framerate=25/1 ! m. "
                GST_AUDIO("4410")},
    {"MencoderOpenDmlRawvideoMp3", Writer::Mencoder, true, "mencoder -really-quiet SRC -ovc copy -oac copy -o OUT",
     FF_BIG "-c:a libmp3lame SRC"},
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

[[nodiscard]] bool installed(Writer w) {
    switch (w) {
        case Writer::Ffmpeg: return haveFfmpeg();
        case Writer::Gstreamer: return runCommand("gst-inspect-1.0 avimux >/dev/null 2>&1") == 0 &&
                                       runCommand("gst-inspect-1.0 jpegenc >/dev/null 2>&1") == 0;
        case Writer::Mencoder: return haveFfmpeg() && runCommand("command -v mencoder >/dev/null 2>&1") == 0;
    }
    return false;
}

[[nodiscard]] std::string withPaths(std::string command, const std::string& out, const std::string& src) {
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"OUT", out}, {"SRC", src}}) {
        for (std::size_t at = command.find(name); at != std::string::npos; at = command.find(name, at)) {
            command.replace(at, name.size(), shellQuote(path));
            at += shellQuote(path).size();
        }
    }
    return command;
}

// A 64-bit digest of the whole file, to tell a gigabyte-sized file unchanged
// without a second copy of it.
[[nodiscard]] std::uint64_t digest(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size() * 8, f)) > 0) {
        std::memset(reinterpret_cast<char*>(block.data()) + got, 0, block.size() * 8 - got);
        for (std::size_t i = 0; i < (got + 7) / 8; ++i) h = ((h ^ block[i]) * 0x100000001B3ull) ^ (h >> 29);
        h ^= got;
    }
    std::fclose(f);
    return h;
}

struct Checked {
    int status = 0;
    std::string text;
};

[[nodiscard]] Checked check(const std::string& path) {
    Checked c;
    c.text = commandOutput(std::string(QUORVEL_CLI_PATH) + " check " + shellQuote(path) + " 2>&1", &c.status);
    return c;
}

[[nodiscard]] Checked fix(const std::string& path) {
    Checked c;
    c.text = commandOutput(std::string(QUORVEL_CLI_PATH) + " fix " + shellQuote(path) + " 2>&1", &c.status);
    return c;
}

[[nodiscard]] std::int64_t mtimeNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class RealWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(RealWriter, HealthyRecordingsAreHealthyBeforeAndAfterTheRepair) {
    const WriterCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.odml) GTEST_SKIP() << "the gigabyte-sized files are too slow under the sanitizers";
#endif
    if (!installed(c.writer)) GTEST_SKIP() << "the writer is not installed";
    TempDir dir;
    const std::string path = dir.file("rec.avi");
    const std::string src = dir.file("src.avi");
    if (c.source) {
        ASSERT_EQ(runCommand(withPaths(c.source, path, src)), 0);
    }
    ASSERT_EQ(runCommand(withPaths(c.command, path, src)), 0);
    std::filesystem::remove(src);
    if (c.odml) ASSERT_GT(std::filesystem::file_size(path), std::uint64_t(1) << 30);

    const Checked before = check(path);
    EXPECT_EQ(before.status, 0) << before.text;
    EXPECT_NE(before.text.find(c.odml ? "Layout: OpenDML" : "Layout: classic"), std::string::npos) << before.text;
    EXPECT_EQ(before.text.find("offsets counted from the start of the file") != std::string::npos, c.absoluteIdx1)
        << before.text;
    const std::uint64_t written = digest(path);
    const std::int64_t modified = mtimeNs(path);
    const std::string undo = path + ".undo";

    const Checked fixed = fix(path);
    ASSERT_EQ(fixed.status, 0) << fixed.text;
    EXPECT_NE(fixed.text.find("Fixed OK"), std::string::npos) << fixed.text;
    EXPECT_NE(fixed.text.find(path + ": already healthy; nothing changed\n"), std::string::npos) << fixed.text;
    EXPECT_EQ(digest(path), written) << "a healthy file is left as it was";
    EXPECT_EQ(mtimeNs(path), modified) << "nothing was written";
    EXPECT_FALSE(std::filesystem::exists(undo)) << "no undo file beside a file the repair did not change";
    const Checked after = check(path);
    EXPECT_EQ(after.status, 0) << after.text;
    const Checked again = fix(path);
    EXPECT_NE(again.text.find(path + ": already healthy; nothing changed\n"), std::string::npos) << again.text;
    EXPECT_EQ(digest(path), written) << "a second repair changes nothing";
    EXPECT_EQ(mtimeNs(path), modified);
    EXPECT_FALSE(std::filesystem::exists(undo));
    std::filesystem::remove(path);
    std::filesystem::remove(undo);
    EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, RealWriter, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
