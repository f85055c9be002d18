// OpenDML recordings of a writer killed before it wrote any index (it keeps
// them all for its end): no "indx", no odml list, only JUNK in front of the
// movi list. The repair lays the header out anew in that space so that each
// stream gets a super index, moving no chunk; where there is no room it must
// not leave readers seeing less than before, and the check says what is
// there. Files built in code, and one of a real mencoder killed part way into
// its second segment.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/Ffmpeg.h"
#include "support/MediaReaders.h"
#include "support/OdmlBuilder.h"
#include "support/OdmlCheck.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

constexpr double kFrame = 1.0 / 25;

[[nodiscard]] std::string cli() { return QUORVEL_CLI_PATH; }

[[nodiscard]] std::string run(const std::string& args, int* status = nullptr) {
    return commandOutput(cli() + " " + args + " 2>&1", status);
}

// The video frames GStreamer's demuxer hands on, as a player would get them.
[[nodiscard]] int gstVideoFrames(const std::string& path) {
    const std::string out = commandOutput("gst-launch-1.0 -v filesrc location=" + shellQuote(path) +
                                          " ! avidemux name=d d.video_0 ! identity silent=false ! fakesink 2>&1");
    int frames = 0;
    for (std::size_t at = out.find("chain"); at != std::string::npos; at = out.find("chain", at + 1)) ++frames;
    return frames;
}

[[nodiscard]] bool haveGstLaunch() { return runCommand("command -v gst-launch-1.0 >/dev/null 2>&1") == 0; }

// What mencoder leaves when it is killed in its last segment: the header as
// written at the start (no HASINDEX, counts 0), the first movi size
// 0xFFFFEFF8, the last segment's RIFF size 0 and movi size 4, the file cut
// inside a chunk. Returns the chunks that survive.
std::vector<IndexedChunk> killAsMencoder(const std::string& path, const OdmlFileLayout& l) {
    std::vector<IndexedChunk> all = chunksOf(l);
    const OdmlSegmentAt& last = l.segments.back();
    const auto inLast = std::find_if(all.begin(), all.end(), [&](const IndexedChunk& c) { return c.pos > last.moviListType; });
    const std::uint64_t cut = (inLast + (all.end() - inLast) / 2)->pos + 8 + 50;
    resizeFile(path, cut);
    patchFile(path, 4, le32(12332));
    patchFile(path, l.segments[0].moviListType - 4, le32(0xFFFFEFF8));
    patchFile(path, last.riffPos + 4, le32(0));
    patchFile(path, last.moviListType - 4, le32(4));
    patchFile(path, 32 + 12, cat({le32(0x900), le32(0)}));  // dwFlags, dwTotalFrames
    for (const std::uint64_t strh : l.streamHeaderPos) patchFile(path, strh + 32, le32(0));
    all.erase(std::remove_if(all.begin(), all.end(), [&](const IndexedChunk& c) { return c.pos + 8 + c.size > cut; }),
              all.end());
    return all;
}

struct RoomCase {
    const char* name;
    std::uint32_t junkBeforeMovi;
    bool infoList;
    bool room;      // the header can be laid out with the super indexes
    bool infoKept;  // the INFO list still fits beside them
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

// Each super index reservation takes 8 + 24 + 16 per segment bytes, the odml
// list 268: 428 bytes more for two streams in three segments. The INFO list
// takes 40.
const RoomCase kRoomCases[] = {
    {"MencoderJunk", 3658, true, true, true},
    {"RoomOnlyWithoutInfo", 400, true, true, false},
    {"RoomExactlyWithInfo", 420, true, true, true},
    {"NoRoom", 0, false, false, false},
    {"TooLittleRoom", 100, true, false, true},
};

class OdmlHeaderRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(OdmlHeaderRoom, EveryStreamGetsItsSuperIndexOrReadersSeeNoLess) {
    const RoomCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("rec.avi");
    OdmlParts parts;
    parts.indxSpace = parts.writeStdIndexes = parts.odmlList = false;
    parts.infoList = c.infoList;
    parts.junkBeforeMovi = c.junkBeforeMovi;
    const OdmlFileLayout layout = writeOdmlFile(path, parts);
    const std::vector<IndexedChunk> survivors = killAsMencoder(path, layout);
    const Bytes damaged = readFile(path);
    int videoFrames = 0;
    for (const IndexedChunk& ch : survivors) videoFrames += ch.stream == 0;
    const int gstBefore = haveGstLaunch() ? gstVideoFrames(path) : 0;

    const std::string withoutSuperIndex = "no super index for stream 0, 1 (no room for one in the header)";
    const std::string checked = run("check " + shellQuote(path));
    EXPECT_EQ(checked.find(withoutSuperIndex) != std::string::npos, !c.room) << checked;
    const std::string json = run("check --json " + shellQuote(path));
    EXPECT_NE(json.find(c.room ? "\"superIndexes\":[3,3]" : "\"superIndexes\":[null,null]"), std::string::npos)
        << json;

    const std::string log = run("fix " + shellQuote(path));
    ASSERT_NE(log.find("Fixed OK"), std::string::npos) << log;
    const Bytes fixed = readFile(path);
    // No chunk moved: every surviving chunk's bytes are where they were.
    for (const IndexedChunk& ch : survivors) {
        ASSERT_TRUE(std::equal(damaged.begin() + long(ch.pos), damaged.begin() + long(ch.pos + 8 + ch.size),
                               fixed.begin() + long(ch.pos)))
            << "chunk at " << ch.pos;
    }
    const std::string head(fixed.begin(), fixed.begin() + long(layout.segments[0].moviListType));
    EXPECT_EQ(head.find("ISFT") != std::string::npos, c.infoKept);

    const OdmlView v = viewOdml(path);
    EXPECT_TRUE(v.segmentsTile);
    EXPECT_EQ(v.dwLength[0], std::uint32_t(videoFrames));
    if (c.room) {
        EXPECT_EQ(v.chunks, survivors);
        EXPECT_EQ(v.superEntries, (std::vector<std::uint32_t>{3, 3}));
        EXPECT_EQ(v.dmlhTotalFrames, std::optional<std::uint32_t>(videoFrames));
        EXPECT_NE(v.avihFlags & 0x10, 0u);
        EXPECT_NE(run("check " + shellQuote(path)).find("a super index per stream"), std::string::npos);
    } else {
        // Readers that go by the index would see idx1's first segment only:
        // the main header does not send them there.
        EXPECT_TRUE(v.chunks.empty());
        EXPECT_EQ(v.avihFlags & 0x10, 0u);
        EXPECT_NE(run("check " + shellQuote(path)).find(withoutSuperIndex), std::string::npos);
    }
    if (haveFfmpeg()) {
        EXPECT_EQ(ffmpegDecodeErrors(path), "");
        EXPECT_EQ(ffprobePackets(path, 0), videoFrames);
    }
    if (haveGstLaunch()) {
        EXPECT_EQ(gstBefore, videoFrames);
        EXPECT_EQ(gstVideoFrames(path), videoFrames);
    }
    if (haveGstDiscoverer()) {
        const std::optional<double> seconds = gstDuration(path);
        ASSERT_TRUE(seconds.has_value());
        EXPECT_NEAR(*seconds, videoFrames * kFrame, kFrame);
    }

    // Undo gives the damaged file back; a repair run again writes the same bytes.
    const std::string undone = run("undo " + shellQuote(path));
    EXPECT_EQ(readFile(path), damaged) << undone;
    ASSERT_NE(run("fix --no-undo " + shellQuote(path)).find("Fixed OK"), std::string::npos);
    EXPECT_EQ(readFile(path), fixed);
    ASSERT_NE(run("fix --no-undo " + shellQuote(path)).find("Fixed OK"), std::string::npos);
    EXPECT_EQ(readFile(path), fixed);
}

INSTANTIATE_TEST_SUITE_P(KilledWithoutIndexes, OdmlHeaderRoom, testing::ValuesIn(kRoomCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A real mencoder recording (raw 640x480 video and PCM, 100 s: 1.16 GB, two
// segments), killed once it is part way into the second segment.
TEST(OdmlHeaderRoomRealFile, KilledMencoderRecordingGetsItsSuperIndexes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the gigabyte-sized file is too slow under the sanitizers";
#endif
    if (!haveFfmpeg() || runCommand("command -v mencoder >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg or mencoder is not installed";
    }
    TempDir dir;
    const std::string source = dir.file("source.avi");
    const std::string path = dir.file("killed.avi");
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i "
                         "sine=sample_rate=48000 -t 100 -c:v mjpeg -q:v 5 -c:a pcm_s16le " + shellQuote(source)),
              0);
    // Killed once the file is 1.11 GB, 37 MB into its second segment.
    ASSERT_EQ(runCommand("mencoder -really-quiet " + shellQuote(source) + " -ovc raw -vf format=i420 -oac pcm -o " +
                         shellQuote(path) + " >/dev/null 2>&1 & pid=$!; "
                         "while [ \"$(stat -c %s " + shellQuote(path) + " 2>/dev/null || echo 0)\" -lt 1110000000 ]; do "
                         "kill -0 $pid 2>/dev/null || exit 1; sleep 0.02; done; kill -9 $pid; wait $pid; exit 0"),
              0);
    std::filesystem::remove(source);
    const OdmlView before = viewOdml(path);
    // Its first RIFF size leads nowhere (only the second segment's own header
    // tells where it is), and there is no super index.
    ASSERT_GT(before.fileSize, 1'100'000'000u);
    ASSERT_TRUE(before.indxPos.empty());
    const std::string md5Before = commandOutput("md5sum < " + shellQuote(path));
    const int frames = ffprobePackets(path, 0);
    ASSERT_GT(frames, 2000);

    const std::string log = run("fix " + shellQuote(path));
    ASSERT_NE(log.find("Fixed OK"), std::string::npos) << log;
    const OdmlView v = viewOdml(path);
    EXPECT_EQ(v.riffPos.size(), 2u);
    EXPECT_TRUE(v.segmentsTile);
    EXPECT_EQ(v.superEntries, (std::vector<std::uint32_t>{2, 2}));
    const auto video = std::count_if(v.chunks.begin(), v.chunks.end(), [](const IndexedChunk& c) { return c.stream == 0; });
    EXPECT_EQ(video, frames);
    EXPECT_GT(long(v.chunks.size()) - video, 0);  // ffprobe counts PCM in blocks, not chunks
    EXPECT_EQ(v.dwLength[0], std::uint32_t(frames));
    EXPECT_NE(v.avihFlags & 0x10, 0u);
    EXPECT_EQ(ffprobePackets(path, 0), frames);
    if (haveGstLaunch()) {
        EXPECT_EQ(gstVideoFrames(path), frames);
    }
    if (haveMediainfo()) {
        const std::optional<MediainfoVideo> mi = mediainfoVideo(path);
        ASSERT_TRUE(mi.has_value());
        EXPECT_EQ(mi->frames, frames);
    }

    const std::string undone = run("undo " + shellQuote(path));
    EXPECT_EQ(commandOutput("md5sum < " + shellQuote(path)), md5Before) << undone;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace quorvel::test
