// Players read a repaired file like the undamaged one. ffmpeg makes a clip of
// each codec family; the test damages it the way an interrupted recording
// does (index cut off, header counts and the index flag lost, RIFF size
// 0xFFFFFFFF), `quorvel-cli fix` repairs it, and the result is held against
// the clip: its index entries with ffmpeg's own keyframe flags, its header
// counts, the durations ffprobe and GStreamer report, and seeks that land on
// keyframes, the frames they land on in the clip.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/AviBuilder.h"
#include "support/ClipDamage.h"
#include "support/Ffmpeg.h"
#include "support/CliRun.h"
#include "support/RepairPromises.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

constexpr double kFrame = 1.0 / 25;

struct PlayerCase {
    const char* name;
    std::string codecArgs;             // ffmpeg output options for the streams
    int audioStreams = 1;
    std::vector<std::string> encoders;  // needed by the case
};

const PlayerCase kCases[] = {
    {"MjpegPcm", "-c:v mjpeg -q:v 10 -c:a pcm_s16le", 1, {"mjpeg"}},
    {"Mpeg4Mp3", "-c:v mpeg4 -q:v 8 -g 12 -c:a libmp3lame", 1, {"mpeg4", "libmp3lame"}},
    {"XvidPackedBFramesAc3", "-c:v mpeg4 -vtag XVID -q:v 8 -g 12 -bf 2 -c:a ac3", 1, {"mpeg4", "ac3"}},
    // XviD itself: behind each packed B-frame an uncoded VOP, some with the I-VOP's coding type.
    {"LibxvidPackedBFramesMp3", "-c:v libxvid -bf 2 -g 12 -c:a libmp3lame", 1, {"libxvid", "libmp3lame"}},
    {"Msmpeg4v3Pcm", "-c:v msmpeg4 -q:v 8 -g 12 -c:a pcm_s16le", 1, {"msmpeg4"}},
    {"H264TwoAudioStreams", "-c:v libx264 -preset veryfast -g 12 -c:a:0 pcm_s16le -c:a:1 libmp3lame", 2,
     {"libx264", "libmp3lame"}},
    {"RawvideoPcm", "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le", 1, {"rawvideo"}},
    {"HuffyuvPcm", "-c:v huffyuv -c:a pcm_s16le", 1, {"huffyuv"}},
    {"Ffv1Pcm", "-c:v ffv1 -g 12 -c:a pcm_s16le", 1, {"ffv1"}},
    {"Mpeg2Ac3", "-c:v mpeg2video -q:v 8 -g 12 -c:a ac3", 1, {"mpeg2video", "ac3"}},
};

void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.name; }

[[nodiscard]] bool haveEncoder(const std::string& name) {
    return runCommand("ffmpeg -hide_banner -encoders 2>/dev/null | grep -qw " + shellQuote(name)) == 0;
}

[[nodiscard]] bool haveGstDiscoverer() { return runCommand("command -v gst-discoverer-1.0 >/dev/null 2>&1") == 0; }

// A 3-second clip of 160x120 test video at 25 fps with one or two sine tones.
[[nodiscard]] bool makePlayerClip(const std::string& path, const PlayerCase& c) {
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=3";
    std::string maps = " -map 0:v";
    for (int i = 0; i < c.audioStreams; ++i) {
        cmd += " -f lavfi -i sine=frequency=" + std::to_string(440 + 220 * i) + ":sample_rate=44100:duration=3";
        maps += " -map " + std::to_string(i + 1) + ":a";
    }
    return runCommand(cmd + maps + " " + c.codecArgs + " " + shellQuote(path)) == 0;
}

// What an interrupted recording leaves: no index, no counts, no index flag,
// the RIFF and movi sizes never written.
[[nodiscard]] Bytes interruptedRecording(const Bytes& pristine, const RiffLayout& layout) {
    return applyDamage(pristine, layout, moviIndex(pristine, layout), Damage::Interrupted).bytes;
}

[[nodiscard]] std::string fix(const std::string& path) {
    int status = 0;
    const std::string out = commandOutput(std::string(QUORVEL_CLI_PATH) + " fix " + shellQuote(path) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// ffprobe's durations: each stream's, then the file's ("N/A" where it has none).
[[nodiscard]] std::vector<std::string> ffprobeDurations(const std::string& path) {
    std::istringstream in(commandOutput("ffprobe -v error -show_entries stream=duration:format=duration -of csv=p=0 " +
                                        shellQuote(path)));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

void expectSameDurations(const std::vector<std::string>& fixed, const std::vector<std::string>& pristine) {
    ASSERT_EQ(fixed.size(), pristine.size()) << ::testing::PrintToString(fixed);
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        if (pristine[i] == "N/A" || fixed[i] == "N/A") {
            EXPECT_EQ(fixed[i], pristine[i]) << "duration " << i;
        } else {
            EXPECT_NEAR(std::stod(fixed[i]), std::stod(pristine[i]), kFrame) << "duration " << i;
        }
    }
}

// GStreamer's duration of the file in seconds, if it reports one.
[[nodiscard]] std::optional<double> gstDuration(const std::string& path) {
    const std::string out = commandOutput("gst-discoverer-1.0 " + shellQuote(path) + " 2>&1");
    std::smatch m;
    static const std::regex duration(R"(Duration: (\d+):(\d+):(\d+\.\d+))");
    if (!std::regex_search(out, m, duration)) return std::nullopt;
    return std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
}

// What ffmpeg says when it decodes one frame from a seek to `seconds`: a seek
// that lands on a chunk wrongly flagged as a keyframe gives "first frame is no
// keyframe" or decode errors. One decoder thread: the thread count's own
// notes depend on the machine.
[[nodiscard]] std::string seekComplaints(const std::string& path, double seconds) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", seconds);
    const std::string out = commandOutput("ffmpeg -nostdin -v warning -threads 1 -ss " + std::string(t) + " -i " +
                                          shellQuote(path) + " -frames:v 1 -f null - 2>&1");
    std::istringstream in(out);
    std::string complaints;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Guessed Channel Layout") != std::string::npos) continue;  // about the sine source
        complaints += line + "\n";
    }
    return complaints;
}

// The MD5 of the frame that ffmpeg decodes first from a seek to `seconds`.
[[nodiscard]] std::string seekFrameMd5(const std::string& path, double seconds) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", seconds);
    return commandOutput("ffmpeg -nostdin -v quiet -threads 1 -ss " + std::string(t) + " -i " + shellQuote(path) +
                         " -map 0:v -frames:v 1 -f md5 - 2>/dev/null");
}

class PlayerRoundTrip : public ::testing::TestWithParam<PlayerCase> {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        for (const std::string& e : GetParam().encoders) {
            if (!haveEncoder(e)) GTEST_SKIP() << "ffmpeg has no encoder " << e;
        }
        ASSERT_TRUE(makePlayerClip(dir_.file("pristine.avi"), GetParam()));
        pristine_ = readFile(dir_.file("pristine.avi"));
        layout_ = readRiffLayout(pristine_);
        ASSERT_TRUE(layout_.idx1Pos) << "ffmpeg wrote an index";
        writeFile(dir_.file("fixed.avi"), interruptedRecording(pristine_, layout_));
        fixLog_ = fix(dir_.file("fixed.avi"));
        fixed_ = readFile(dir_.file("fixed.avi"));
    }

    TempDir dir_;
    Bytes pristine_;
    Bytes fixed_;
    RiffLayout layout_;
    std::string fixLog_;
};

TEST_P(PlayerRoundTrip, IndexFlagsAndCountsAreTheEncodersOwn) {
    const std::vector<IndexEntry> want = readIndexAt(pristine_, *layout_.idx1Pos);
    const std::vector<IndexEntry> got = readIndexAt(fixed_, *layout_.idx1Pos);
    ASSERT_EQ(got.size(), want.size()) << fixLog_;
    int flagMismatches = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].ckid, want[i].ckid) << "entry " << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << "entry " << i;
        EXPECT_EQ(got[i].length, want[i].length) << "entry " << i;
        if (got[i].flags != want[i].flags) ++flagMismatches;
    }
    EXPECT_EQ(flagMismatches, 0) << "of " << want.size() << " entries";

    EXPECT_EQ(readLE32At(fixed_, 48), readLE32At(pristine_, 48)) << "dwTotalFrames";
    ASSERT_EQ(layout_.streams.size(), std::size_t(1 + GetParam().audioStreams));
    for (const StreamHeaderAt& s : layout_.streams) {
        EXPECT_EQ(readLE32At(fixed_, s.blockPos + 32), readLE32At(pristine_, s.blockPos + 32))
            << s.fccType << " dwLength";
    }
    EXPECT_EQ(readLE32At(fixed_, 44), readLE32At(pristine_, 44)) << "main header dwFlags (AVIF_HASINDEX)";
    EXPECT_EQ(readLE32At(fixed_, 4), readLE32At(pristine_, 4)) << "RIFF size";
    // ffmpeg's file ends with its index, so the repair gives back every byte of it.
    EXPECT_TRUE(fixed_ == pristine_);
}

// The check finds the pristine clip healthy, and counts in the interrupted
// copy exactly the bytes the repair changed.
TEST_P(PlayerRoundTrip, CheckFindsThePristineClipHealthy) {
    auto check = [&](const std::string& name, int* status) {
        return commandOutput(std::string(QUORVEL_CLI_PATH) + " check " + shellQuote(dir_.file(name)), status);
    };
    int status = -1;
    const std::string pristine = check("pristine.avi", &status);
    EXPECT_EQ(status, 0) << pristine;
    EXPECT_NE(pristine.find("Bytes a repair would write differently: 0\n"), std::string::npos) << pristine;

    const Bytes interrupted = interruptedRecording(pristine_, layout_);
    writeFile(dir_.file("interrupted.avi"), interrupted);
    const std::string damaged = check("interrupted.avi", &status);
    EXPECT_EQ(status, 1) << damaged;
    std::size_t changed = fixed_.size() - interrupted.size();
    for (std::size_t p = 0; p < interrupted.size(); ++p) changed += interrupted[p] != fixed_[p];
    EXPECT_NE(damaged.find("Bytes a repair would write differently: " + std::to_string(changed) + "\n"),
              std::string::npos)
        << damaged;
}

TEST_P(PlayerRoundTrip, FfmpegReadsThePristineDurationsAndSeeksToKeyframes) {
    expectSameDurations(ffprobeDurations(dir_.file("fixed.avi")), ffprobeDurations(dir_.file("pristine.avi")));
    for (const double t : {0.7, 1.3, 2.1}) {
        EXPECT_EQ(seekComplaints(dir_.file("fixed.avi"), t), "") << "seek to " << t;
        const std::string want = seekFrameMd5(dir_.file("pristine.avi"), t);
        EXPECT_EQ(want.rfind("MD5=", 0), 0u) << "ffmpeg decoded no frame of the clip from " << t;
        EXPECT_EQ(seekFrameMd5(dir_.file("fixed.avi"), t), want) << "the frame a seek to " << t << " lands on";
    }
    EXPECT_EQ(ffmpegDecodeErrors(dir_.file("fixed.avi")), "");
}

TEST_P(PlayerRoundTrip, GStreamerReportsThePristineDuration) {
    if (!haveGstDiscoverer()) GTEST_SKIP() << "gst-discoverer-1.0 is not installed (scripts/setup.sh installs it)";
    const std::optional<double> want = gstDuration(dir_.file("pristine.avi"));
    ASSERT_TRUE(want);
    const std::optional<double> got = gstDuration(dir_.file("fixed.avi"));
    ASSERT_TRUE(got) << "no duration for the repaired file";
    EXPECT_NEAR(*got, *want, kFrame);
}

// The repair of the interrupted recording through quorvel-cli, and the
// repairs of the clip and each of its damaged copies: every one a fixed point
// that undo takes back.
TEST_P(PlayerRoundTrip, RepairsOfTheClipAndItsDamagedCopiesKeepTheirPromises) {
    EXPECT_EQ(brokenCliPromise(dir_.file("fixed.avi"), interruptedRecording(pristine_, layout_)), "");
    EXPECT_EQ(brokenPromisesOfDamagedCopies(pristine_, dir_.file("copy.avi")), std::vector<std::string>{});
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fixed.avi", "pristine.avi"}));
}

INSTANTIATE_TEST_SUITE_P(Codecs, PlayerRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlayerCase>& i) { return std::string(i.param.name); });

// Zeros over three whole chunks in the middle of movi while the old index
// stays: the scan steps over them and stops at the old index, which is longer
// than the new one; a JUNK header covers its rest, so ffmpeg reads no stale
// entries as chunks.
TEST(PlayerRoundTripZeros, StaleOldIndexIsCoveredAndTheRestReadsClean) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const PlayerCase& mjpeg = kCases[0];
    ASSERT_TRUE(makePlayerClip(dir.file("pristine.avi"), mjpeg));
    const Bytes pristine = readFile(dir.file("pristine.avi"));
    const RiffLayout layout = readRiffLayout(pristine);
    ASSERT_TRUE(layout.idx1Pos);
    const std::vector<IndexEntry> all = readIndexAt(pristine, *layout.idx1Pos);
    ASSERT_GT(all.size(), 40u);

    constexpr std::size_t kFirst = 20;
    constexpr std::size_t kLost = 3;
    Bytes damaged = pristine;
    std::fill(damaged.begin() + long(layout.moviStart + all[kFirst].offset),
              damaged.begin() + long(layout.moviStart + all[kFirst + kLost].offset), 0);
    writeFile(dir.file("fixed.avi"), damaged);
    const std::string log = fix(dir.file("fixed.avi"));
    const Bytes fixed = readFile(dir.file("fixed.avi"));

    std::vector<IndexEntry> want = all;
    want.erase(want.begin() + kFirst, want.begin() + kFirst + kLost);
    std::uint32_t lostVideo = 0;
    std::uint64_t lostAudioBytes = 0;
    for (std::size_t i = kFirst; i < kFirst + kLost; ++i) {
        if (all[i].ckid[2] == 'd') ++lostVideo;
        else lostAudioBytes += all[i].length;
    }
    std::uint32_t videoBefore = 0;
    for (std::size_t i = 0; i < kFirst; ++i) videoBefore += all[i].ckid[2] == 'd' ? 1 : 0;
    EXPECT_NE(log.find("Found invalid data at" + std::to_string(videoBefore) + "fream\n"), std::string::npos) << log;

    EXPECT_EQ(readIndexAt(fixed, *layout.idx1Pos), want) << "flags included";
    const std::size_t newEnd = *layout.idx1Pos + 8 + 16 * want.size();
    EXPECT_EQ(std::string(fixed.begin() + long(newEnd), fixed.begin() + long(newEnd) + 4), "JUNK");
    EXPECT_EQ(readLE32At(fixed, newEnd + 4), 16 * kLost - 8);
    EXPECT_EQ(fixed.size(), pristine.size());
    EXPECT_EQ(readLE32At(fixed, 4), readLE32At(pristine, 4)) << "the RIFF size was right";

    ASSERT_EQ(layout.streams.size(), 2u);
    EXPECT_EQ(readLE32At(fixed, 48), readLE32At(pristine, 48) - lostVideo);
    EXPECT_EQ(readLE32At(fixed, layout.streams[0].blockPos + 32), readLE32At(pristine, 48) - lostVideo);
    const std::uint32_t sampleSize = readLE32At(pristine, layout.streams[1].blockPos + 44);
    ASSERT_GT(sampleSize, 0u);
    EXPECT_EQ(readLE32At(fixed, layout.streams[1].blockPos + 32),
              readLE32At(pristine, layout.streams[1].blockPos + 32) - lostAudioBytes / sampleSize);

    EXPECT_EQ(ffmpegDecodeErrors(dir.file("fixed.avi")), "");
    if (haveGstDiscoverer()) {
        const std::optional<double> got = gstDuration(dir.file("fixed.avi"));
        ASSERT_TRUE(got);
        EXPECT_NEAR(*got, *gstDuration(dir.file("pristine.avi")), (lostVideo + 1) * kFrame)
            << "the pristine duration less what the zeros took";
    }
    EXPECT_EQ(brokenCliPromise(dir.file("fixed.avi"), damaged), "");
}

}  // namespace
}  // namespace quorvel::test
