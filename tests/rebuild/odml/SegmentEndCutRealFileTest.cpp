// GStreamer's avimux cut while it writes the indexes that end its first
// segment (ix00, ix01, idx1, then the second RIFF). Its header still holds the
// placeholders it began with (movi size 4, counts 0, the super indexes JUNK),
// so the repair takes the classic path. The writer's output goes through a
// pipe, where it cannot go back to fill its header, as when it is killed; the
// recording is then cut inside each index in turn. After `quorvel-cli fix`
// every reader reads every frame written in front of the indexes, the movi
// list ends where the new idx1 begins, and the repair keeps its promises.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/MediaReaders.h"
#include "support/OdmlBuilder.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

struct ChunkAt {
    std::string id;
    std::uint64_t pos = 0;
    std::uint32_t size = 0;
};

[[nodiscard]] ChunkAt chunkAt(const std::string& path, std::uint64_t pos) {
    const Bytes b = readFileAt(path, pos, 8);
    if (b.size() < 8) return {"", pos, 0};
    return {std::string(b.begin(), b.begin() + 4), pos, readLE32At(b, 4)};
}

[[nodiscard]] bool isDataId(const std::string& id) {
    return id.size() == 4 && std::isdigit(static_cast<unsigned char>(id[0])) &&
           std::isdigit(static_cast<unsigned char>(id[1]));
}

// The first movi list's chunks walked by their sizes from its list type: the
// data chunks per stream, and the chunks behind them up to the next RIFF.
struct FirstSegment {
    std::uint64_t moviListType = 0;
    int frames[2] = {0, 0};
    std::vector<ChunkAt> tail;
};

[[nodiscard]] FirstSegment walkFirstSegment(const std::string& path) {
    FirstSegment s;
    const ChunkAt hdrl = chunkAt(path, 12);
    s.moviListType = 12 + 8 + hdrl.size + 8;
    std::uint64_t p = s.moviListType + 4;
    for (ChunkAt c = chunkAt(path, p); isDataId(c.id); c = chunkAt(path, p)) {
        ++s.frames[c.id[1] - '0'];
        p += 8 + c.size + (c.size & 1);
    }
    for (ChunkAt c = chunkAt(path, p); !c.id.empty() && c.id != "RIFF"; c = chunkAt(path, p)) {
        s.tail.push_back(c);
        p += 8 + c.size + (c.size & 1);
    }
    return s;
}

[[nodiscard]] std::string cli(const std::string& args, const std::string& path, int* status) {
    return commandOutput(std::string(QUORVEL_CLI_PATH) + " " + args + " " + shellQuote(path) + " 2>&1", status);
}

[[nodiscard]] std::string sum(const std::string& path) { return commandOutput("cksum < " + shellQuote(path)); }

// The buffers GStreamer's demuxer hands on from one stream.
[[nodiscard]] int gstBuffers(const std::string& path, const char* pad) {
    const std::string out = commandOutput("gst-launch-1.0 -v filesrc location=" + shellQuote(path) +
                                          " ! avidemux name=d d." + pad +
                                          " ! identity silent=false ! fakesink sync=false 2>&1");
    int n = 0;
    for (std::size_t at = out.find("chain"); at != std::string::npos; at = out.find("chain", at + 1)) ++n;
    return n;
}

TEST(SegmentEndCut, GstreamerCutInsideTheFirstSegmentsIndexes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the gigabyte-sized files are too slow under the sanitizers";
#endif
    if (runCommand("gst-inspect-1.0 avimux >/dev/null 2>&1") != 0) GTEST_SKIP() << "GStreamer's avimux is missing";
    TempDir dir;
    const std::string recording = dir.file("recording.avi");
    // 96 s of raw 640x480 video: the first segment fills at 1 GiB, a few
    // seconds go into the second.
    (void)runCommand("gst-launch-1.0 -q avimux name=m ! fdsink fd=1 videotestsrc num-buffers=2400"
                     " ! video/x-raw,width=640,height=480,format=I420,framerate=25/1 ! m."
                     " audiotestsrc num-buffers=2400 samplesperbuffer=320"
                     " ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! m. 2>/dev/null | cat > " +
                     shellQuote(recording));
    const FirstSegment seg = walkFirstSegment(recording);
    ASSERT_EQ(seg.tail.size(), 3u);
    ASSERT_EQ(seg.tail[0].id, "ix00");
    ASSERT_EQ(seg.tail[1].id, "ix01");
    ASSERT_EQ(seg.tail[2].id, "idx1");
    ASSERT_EQ(readLE32At(readFileAt(recording, seg.moviListType - 4, 4), 0), 4u) << "the placeholder movi size";
    ASSERT_GT(seg.frames[0], 2000);

    const struct {
        const char* name;
        std::uint64_t cut;
    } rows[] = {
        {"inside ix00", seg.tail[0].pos + 100},
        {"inside ix00's header", seg.tail[0].pos + 10},
        {"inside ix01", seg.tail[1].pos + seg.tail[1].size / 2},
        {"inside idx1", seg.tail[2].pos + seg.tail[2].size / 2},
    };
    const std::string path = dir.file("cut.avi");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(runCommand("cp --reflink=auto " + shellQuote(recording) + " " + shellQuote(path)), 0);
        resizeFile(path, row.cut);
        const std::string input = sum(path);

        int status = -1;
        const std::string fixed = cli("fix", path, &status);
        ASSERT_EQ(status, 0) << fixed;
        EXPECT_NE(fixed.find("Fixed OK"), std::string::npos) << fixed;
        EXPECT_EQ(fixed.find("Found invalid data"), std::string::npos) << fixed;

        // The movi list ends where the new idx1 begins, each chunk in it whole.
        const std::uint32_t moviSize = readLE32At(readFileAt(path, seg.moviListType - 4, 4), 0);
        const std::uint64_t moviEnd = seg.moviListType + moviSize;
        std::uint64_t p = seg.moviListType + 4;
        while (p < moviEnd) {
            const ChunkAt c = chunkAt(path, p);
            p += 8 + c.size + (c.size & 1);
        }
        EXPECT_EQ(p, moviEnd);
        EXPECT_EQ(chunkAt(path, moviEnd).id, "idx1");
        EXPECT_EQ(chunkAt(path, moviEnd).size, 16u * std::uint32_t(seg.frames[0] + seg.frames[1]));
        EXPECT_EQ(readLE32At(readFileAt(path, 48, 4), 0), std::uint32_t(seg.frames[0])) << "dwTotalFrames";

        EXPECT_EQ(ffprobePackets(path, 0), seg.frames[0]);
        EXPECT_EQ(ffprobePackets(path, 1), seg.frames[1]);
        EXPECT_EQ(gstBuffers(path, "video_0"), seg.frames[0]);
        EXPECT_EQ(gstBuffers(path, "audio_0"), seg.frames[1]);
        if (haveGstDiscoverer()) {
            EXPECT_NEAR(gstDuration(path).value_or(0), seg.frames[1] / 25.0, 0.05);
        }

        const std::string checked = cli("check", path, &status);
        EXPECT_EQ(status, 0) << checked;
        EXPECT_NE(checked.find("Verdict: healthy"), std::string::npos) << checked;
        const std::string repaired = sum(path);
        ASSERT_EQ(cli("fix", path, &status).find("Fixed OK") != std::string::npos, true);
        EXPECT_EQ(sum(path), repaired) << "a second repair changes no byte";
        const std::string undone = cli("undo", path, &status);
        EXPECT_EQ(status, 0) << undone;
        EXPECT_EQ(sum(path), input) << "undo gives the cut recording back";
        std::filesystem::remove(path);
    }
    std::filesystem::remove(recording);
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace quorvel::test
