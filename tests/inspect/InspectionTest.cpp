/*
 * Checks the name test, the length arithmetic and then the whole inspection, which relies on both
 * the header bytes and that arithmetic. The first two run on plain values. The inspection tests
 * put a file in a temporary directory, pass its name to inspectFile and compare the outcome and
 * texts it returns. Most files are built in memory, so each case differs from a good file in a
 * known way; one is encoded by ffmpeg.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "inspect/Inspection.h"
#include "inspect/NameTest.h"
#include "inspect/VideoLength.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::inspect {
namespace {

using namespace quorvel::test;

TEST(NameTest, OnlyTheLastThreeCharactersDecideInAnyCase) {
    struct Case {
        const char* name;
        bool passes;
    };
    // No dot is needed, so "avi" and "xavi" pass. A trailing space shifts the last three
    // characters to "vi " and fails, and a name shorter than three characters fails too.
    const Case cases[] = {
        {"clip.avi", true},    {"Clip.Avi", true},      {"clip.AVI", true}, {"avi", true},
        {"xavi", true},        {"clip.avi ", false},    {"av", false},      {"", false},
        {"clip.avi.mp4", false}, {"\xC3\xA9vi", false},  // "évi": three characters, not "avi"
        {"\xC3\xA9" "avi", true},                        // a multi-byte character in front
        {"\xE6\xB5\x8F\xE8\xA7\x88.avi", true},
        {"a\xC3\xA9i", false},
    };
    for (const Case& c : cases) EXPECT_EQ(passesNameTest(c.name), c.passes) << '"' << c.name << '"';
}

TEST(VideoLength, DividesFirstAndReadsTheLow32BitsAsSigned) {
    struct Case {
        std::uint32_t length, rate, scale;
        const char* text;
    };
    // The quotient length / rate is multiplied by scale, then split into hours, minutes and
    // seconds without padding: 6300 / 25 is 252 s, or 0:4:12. A negative total puts its sign on
    // each nonzero part: 0x80000000 reads as -2147483648 s, which is -596523 h, -14 min and -8 s.
    const Case cases[] = {
        {6300, 25, 1, "0:4:12"},
        {45000, 30000, 1001, "0:16:41"},  // 1 x 1001 s: the fraction is lost first
        {17982, 30000, 1001, "0:0:0"},
        {3725, 1, 1, "1:2:5"},
        {0x80000000u, 1, 1, "-596523:-14:-8"},
        {0xFFFFFFFFu, 1, 1, "0:0:-1"},
        {100, 1, 0x40000000u, "0:0:0"},  // 100 * 2^30 keeps only its low 32 bits: 0
    };
    for (const Case& c : cases) EXPECT_EQ(videoLengthText(c.length, c.rate, c.scale), c.text) << c.text;
}

// Takes scale before rate and length last, whereas videoLengthText takes length, rate, scale.
StreamHeaderFields video(std::uint32_t scale, std::uint32_t rate, std::uint32_t length) {
    return {"vids", "MJPG", scale, rate, length, 0};
}
const StreamHeaderFields kAudio{"auds", "\x01\0\0\0", 1, 8000, 123, 2};

// Scale and rate are compared only when the result says a video was found, so the other cases
// leave them at 0.
struct Expect {
    InspectionOutcome outcome;
    const char* format;
    const char* length;
    std::int32_t scale = 0;
    std::int32_t rate = 0;
};

TEST(Inspection, EveryOutcome) {
    TempDir dir;
    const Bytes avi = buildAvi({.streams = {video(1, 25, 6300)}});
    Bytes avix = avi;
    avix[11] = 'X';  // only bytes 8..10 are tested
    // The form type stays intact, but a JUNK chunk replaces everything from byte 88 on. The file
    // therefore still counts as AVI and fails later, with NoVideoStream instead of NotAvi.
    Bytes junkAt88 = cat({Bytes(avi.begin(), avi.begin() + 88), chunk("JUNK", Bytes(100, 0))});
    // Eight zeros stand where RIFF and its size would be, and the outcome is still not NotAvi.
    // Eleven bytes are the least that hold bytes 8..10; the ten-byte case below drops the last one
    // and becomes NotAvi.
    Bytes eleven = cat({Bytes(8, 0), fourcc("AVI")});
    eleven.resize(11);
    // The stream headers remain those of a good video, so the form type alone turns this into
    // NotAvi.
    Bytes wave = avi;
    std::copy_n("WAVE", 4, wave.begin() + 8);

    struct Case {
        const char* name;
        Bytes bytes;
        Expect expect;
    };
    const Case cases[] = {
        {"video", avi, {InspectionOutcome::VideoFound, "AVI File", "0:4:12", 1, 25}},
        {"audio first", buildAvi({.streams = {kAudio, video(1001, 30000, 45000)}}),
         {InspectionOutcome::VideoFound, "AVI File", "0:16:41", 1001, 30000}},
        {"form type AVIX", avix, {InspectionOutcome::VideoFound, "AVI File", "0:4:12", 1, 25}},
        {"audio only", buildAvi({.streams = {kAudio}}), {InspectionOutcome::NoVideoStream, "Unknow", "0:0:0"}},
        {"junk at 88", junkAt88, {InspectionOutcome::NoVideoStream, "Unknow", "0:0:0"}},
        {"eleven bytes ending in AVI", eleven, {InspectionOutcome::NoVideoStream, "Unknow", "0:0:0"}},
        {"ten bytes", Bytes(eleven.begin(), eleven.begin() + 10), {InspectionOutcome::NotAvi, "Unknow", "0:0:0"}},
        {"wave", wave, {InspectionOutcome::NotAvi, "Unknow", "0:0:0"}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         {InspectionOutcome::NotAvi, "Unknow", "0:0:0"}},
        {"empty", Bytes{}, {InspectionOutcome::NotAvi, "Unknow", "0:0:0"}},
        {"rate 0", buildAvi({.streams = {video(1, 0, 100)}}), {InspectionOutcome::VideoWithoutRate, "AVI File", "0:0:0"}},
    };
    for (const Case& c : cases) {
        const std::string name = dir.file(std::string(c.name) + ".avi");
        writeFile(name, c.bytes);
        const InspectionResult r = inspectFile(name);
        EXPECT_EQ(r.outcome, c.expect.outcome) << c.name;
        EXPECT_EQ(r.formatText, c.expect.format) << c.name;
        EXPECT_EQ(r.lengthText, c.expect.length) << c.name;
        if (r.videoFound()) {
            EXPECT_EQ(r.videoScale, c.expect.scale) << c.name;
            EXPECT_EQ(r.videoRate, c.expect.rate) << c.name;
        }
        EXPECT_EQ(readFile(name), c.bytes) << c.name << ": the inspection never writes";
    }

    // This name was not written by the loop above, so opening fails; the texts stay at the same
    // defaults as for a file that is not AVI.
    const InspectionResult missing = inspectFile(dir.file("missing.avi"));
    EXPECT_EQ(missing.outcome, InspectionOutcome::CannotOpen);
    EXPECT_EQ(missing.formatText, "Unknow");
    EXPECT_EQ(missing.lengthText, "0:0:0");
    EXPECT_NE(missing.openError, 0);
}

TEST(Inspection, ReadsOnlyTheHeadOfAHugeFile) {
    TempDir dir;
    const std::string name = dir.file("huge.avi");
    writeFile(name, buildAvi({.streams = {video(1, 25, 6300)}}));
    // The cast comes before the shift because 3 << 30 is 3221225472, too large for a 32-bit int.
    std::filesystem::resize_file(name, std::uintmax_t(3) << 30);  // sparse, 3 GiB
    // The clock starts after the file is built and grown, so the limit covers the inspection
    // alone.
    const auto start = std::chrono::steady_clock::now();
    const InspectionResult r = inspectFile(name);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.lengthText, "0:4:12");
    EXPECT_LT(took, std::chrono::milliseconds(200));
}

TEST(Inspection, RealFileMadeByFfmpeg) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i testsrc=duration=10:size=64x48:rate=25 "
                         "-f lavfi -i sine=duration=10 -c:v mjpeg -c:a pcm_s16le clip.avi"),
              0);
    // The command and this call both use a relative name, so they must run in the same working
    // directory.
    const InspectionResult r = inspectFile("clip.avi");
    EXPECT_EQ(r.outcome, InspectionOutcome::VideoFound);
    EXPECT_EQ(r.formatText, "AVI File");
    EXPECT_EQ(r.lengthText, "0:0:10");
    // The ratio is compared, not the two fields, since a writer may store 25 frames per second as
    // 25 / 1 or as any multiple of it.
    EXPECT_EQ(r.videoRate / r.videoScale, 25);
}

}  // namespace
}  // namespace quorvel::inspect
