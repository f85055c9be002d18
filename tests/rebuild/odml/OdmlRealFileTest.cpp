// Real OpenDML files: ffmpeg and GStreamer's avimux write 100 s of raw
// 640x480 video with PCM audio (1.16 GB, two RIFF segments); the test damages copies of it the way
// recordings get damaged, `quorvel-cli fix` repairs them, and ffmpeg,
// GStreamer and mediainfo read the result. Each file is made once and deleted
// after its damages; one damaged copy exists at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/MediaReaders.h"
#include "support/OdmlBuilder.h"
#include "support/OdmlCheck.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

constexpr int kSeconds = 100;
constexpr double kFrame = 1.0 / 25;

enum class RealDamage {
    Healthy,
    KilledInLastSegment,   // as ffmpeg leaves it
    KilledBeforeHeaders,   // as GStreamer's avimux leaves it: the header as written at the start
    LastStdIndexesCut,
    SegmentHeaderZeroed,
    SuperIndexZeroed,
};

struct RealCase {
    const char* name;
    RealDamage damage;
};

const RealCase kFfmpegCases[] = {
    {"Healthy", RealDamage::Healthy},
    {"KilledInLastSegment", RealDamage::KilledInLastSegment},
    {"LastStdIndexesCut", RealDamage::LastStdIndexesCut},
    {"SegmentHeaderZeroed", RealDamage::SegmentHeaderZeroed},
    {"SuperIndexZeroed", RealDamage::SuperIndexZeroed},
};

const RealCase kGstreamerCases[] = {
    {"Healthy", RealDamage::Healthy},
    {"KilledBeforeHeaders", RealDamage::KilledBeforeHeaders},
};

[[nodiscard]] std::uint64_t le64At(const Bytes& b, std::size_t at) {
    return std::uint64_t(readLE32At(b, at)) | std::uint64_t(readLE32At(b, at + 4)) << 32;
}

// Damages `path`, a copy of the healthy file seen as `h`; returns the chunks that survive.
std::vector<IndexedChunk> damage(const std::string& path, const OdmlView& h, RealDamage d) {
    std::vector<IndexedChunk> all = h.chunks;
    const std::uint64_t lastRiff = h.riffPos.back();
    // The last standard index of each stream is the last super index entry.
    std::uint64_t firstLastIndex = h.fileSize;
    for (const std::uint64_t indx : h.indxPos) {
        const std::uint32_t n = readLE32At(readFileAt(path, indx + 12, 4), 0);
        firstLastIndex = std::min(firstLastIndex, le64At(readFileAt(path, indx + 32 + 16 * (n - 1), 8), 0));
    }
    switch (d) {
        case RealDamage::Healthy:
        case RealDamage::SegmentHeaderZeroed:
        case RealDamage::SuperIndexZeroed:
        case RealDamage::LastStdIndexesCut:
            break;
        case RealDamage::KilledBeforeHeaders: {
            // Measured on avimux: the first RIFF size 1430, the first movi
            // size 4, counts and flags 0, both super indexes still JUNK,
            // the last segment's RIFF size 12 and movi size 0.
            const std::uint64_t cut = lastRiff + (h.fileSize - lastRiff) / 2;
            resizeFile(path, cut);
            patchFile(path, 4, le32(1430));
            patchFile(path, lastRiff + 4, le32(12));
            patchFile(path, lastRiff + 16, le32(0));
            patchFile(path, 32 + 12, cat({le32(0), le32(0)}));
            for (const std::uint64_t strh : h.strhPos) patchFile(path, strh + 32, le32(0));
            for (const std::uint64_t indx : h.indxPos) patchFile(path, indx, fourcc("JUNK"));
            if (h.odmlPos) patchFile(path, *h.odmlPos + 20, le32(0));
            const Bytes firstMovi = readFileAt(path, 0, 64 * 1024);
            const std::string text(firstMovi.begin(), firstMovi.end());
            const std::size_t movi = text.find("movi");
            if (movi != std::string::npos) patchFile(path, movi - 4, le32(4));
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const IndexedChunk& c) { return c.pos + 8 + c.size > cut; }),
                      all.end());
            break;
        }
        case RealDamage::KilledInLastSegment: {
            // What a SIGKILL part way into the last segment leaves (measured on
            // ffmpeg): sizes 0xFFFFFFFF, one super index entry fewer, the
            // stream lengths of the first segment, odml still JUNK with dmlh 0.
            const std::uint64_t cut = lastRiff + (h.fileSize - lastRiff) / 2;
            resizeFile(path, cut);
            patchFile(path, lastRiff + 4, le32(0xFFFFFFFF));
            patchFile(path, lastRiff + 16, le32(0xFFFFFFFF));
            for (std::size_t k = 0; k < h.indxPos.size(); ++k) {
                const std::uint32_t n = readLE32At(readFileAt(path, h.indxPos[k] + 12, 4), 0);
                patchFile(path, h.indxPos[k] + 12, le32(n - 1));
                patchFile(path, h.indxPos[k] + 32 + 16 * (n - 1), Bytes(16, 0));
                std::uint32_t first = 0;
                for (const IndexedChunk& c : all) first += c.stream == int(k) && c.pos < h.riffPos[1];
                patchFile(path, h.strhPos[k] + 32, le32(first));
            }
            if (h.odmlPos) {
                patchFile(path, *h.odmlPos, fourcc("JUNK"));
                patchFile(path, *h.odmlPos + 20, le32(0));
            }
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const IndexedChunk& c) { return c.pos + 8 + c.size > cut; }),
                      all.end());
            break;
        }
    }
    if (d == RealDamage::LastStdIndexesCut) resizeFile(path, firstLastIndex);
    if (d == RealDamage::SegmentHeaderZeroed) patchFile(path, h.riffPos[1], Bytes(24, 0));
    if (d == RealDamage::SuperIndexZeroed) {
        for (const std::uint64_t indx : h.indxPos) {
            const std::uint32_t n = readLE32At(readFileAt(path, indx + 12, 4), 0);
            patchFile(path, indx + 32, Bytes(16 * n, 0));
        }
    }
    return all;
}

void repairEachDamage(TempDir& dir, const std::string& healthy, const std::vector<RealCase>& cases) {
    const OdmlView h = viewOdml(healthy);
    ASSERT_GE(h.riffPos.size(), 2u);
    ASSERT_GE(h.fileSize, 1'100'000'000u);
    ASSERT_FALSE(h.indxPos.empty());
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.avi");
        ASSERT_EQ(runCommand("cp --reflink=auto " + shellQuote(healthy) + " " + shellQuote(path)), 0);
        const std::vector<IndexedChunk> survivors = damage(path, h, c.damage);
        const int checked = runCommand(std::string(QUORVEL_CLI_PATH) + " check " + shellQuote(path) + " >/dev/null");
        EXPECT_EQ(checked == 0, c.damage == RealDamage::Healthy);
        ASSERT_EQ(runCommand(std::string(QUORVEL_CLI_PATH) + " fix --no-undo " + shellQuote(path) + " >/dev/null"), 0);

        OdmlView v = viewOdml(path);
        // Writers differ on the keyframe flag of audio chunks; all of them are keyframes.
        for (IndexedChunk& ch : v.chunks) ch.key = ch.key || ch.stream != 0;
        std::vector<IndexedChunk> expected = survivors;
        for (IndexedChunk& ch : expected) ch.key = ch.key || ch.stream != 0;
        EXPECT_TRUE(v.chunks == expected) << v.chunks.size() << " indexed, " << survivors.size() << " survived";
        int frames = 0;
        int firstSegmentFrames = 0;
        for (const IndexedChunk& ch : survivors) {
            frames += ch.stream == 0;
            firstSegmentFrames += ch.stream == 0 && ch.pos < h.riffPos[1];
        }
        EXPECT_EQ(v.riffPos, h.riffPos);
        EXPECT_TRUE(v.segmentsTile);
        EXPECT_TRUE(v.moviInsideEachRiff);
        EXPECT_TRUE(v.idx1Matches);
        EXPECT_EQ(v.dwLength[0], std::uint32_t(frames));
        EXPECT_EQ(v.dmlhTotalFrames, std::optional<std::uint32_t>(frames));
        EXPECT_EQ(v.avihTotalFrames, std::uint32_t(firstSegmentFrames));
        if (c.damage == RealDamage::Healthy) {
            EXPECT_EQ(runCommand("cmp -s " + shellQuote(path) + " " + shellQuote(healthy)), 0);
        }

        EXPECT_EQ(ffmpegDecodeErrors(path), "");
        EXPECT_EQ(ffprobePackets(path, 0), frames);
        EXPECT_EQ(ffprobePackets(path, 1), int(survivors.size()) - frames);
        const double seconds = frames * kFrame;
        for (const double t : {seconds * 0.1, seconds * 0.5, seconds * 0.9}) {
            EXPECT_EQ(frameMd5AfterSeek(path, t), frameMd5AfterSeek(healthy, t)) << "seek to " << t;
        }
        if (haveGstDiscoverer()) {
            const std::optional<double> gst = gstDuration(path);
            ASSERT_TRUE(gst.has_value());
            // GStreamer gives the longer stream's duration; the audio of a
            // cut recording may run a little past its last picture.
            std::uint64_t audioBytes = 0;
            for (const IndexedChunk& ch : survivors) audioBytes += ch.stream == 1 ? ch.size : 0;
            const double audioSeconds = h.audioBytesPerSecond ? double(audioBytes) / h.audioBytesPerSecond : 0;
            EXPECT_NEAR(*gst, std::max(seconds, audioSeconds), kFrame);
        }
        if (haveMediainfo()) {
            const std::optional<MediainfoVideo> mi = mediainfoVideo(path);
            ASSERT_TRUE(mi.has_value());
            EXPECT_EQ(mi->frames, frames);
            EXPECT_NEAR(mi->seconds, seconds, kFrame);
        }
        std::filesystem::remove(path);
    }
}

TEST(OdmlRealFile, RecordingsDamagedAndFixedReadRightInEveryReader) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the gigabyte-sized files are too slow under the sanitizers";
#endif
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string healthy = dir.file("healthy.avi");
    {
        SCOPED_TRACE("ffmpeg");
        ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine -t " +
                             std::to_string(kSeconds) + " -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le " +
                             shellQuote(healthy)),
                  0);
        repairEachDamage(dir, healthy, std::vector<RealCase>(std::begin(kFfmpegCases), std::end(kFfmpegCases)));
        std::filesystem::remove(healthy);
    }
    if (runCommand("gst-inspect-1.0 avimux >/dev/null 2>&1") == 0) {
        SCOPED_TRACE("GStreamer avimux");
        ASSERT_EQ(runCommand("gst-launch-1.0 -q avimux name=m ! filesink location=" + shellQuote(healthy) +
                             " videotestsrc num-buffers=" + std::to_string(kSeconds * 25) +
                             " ! video/x-raw,width=640,height=480,format=I420,framerate=25/1 ! m."
                             " audiotestsrc num-buffers=" + std::to_string(kSeconds * 25) +
                             " samplesperbuffer=320 ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! m."),
                  0);
        repairEachDamage(dir, healthy,
                         std::vector<RealCase>(std::begin(kGstreamerCases), std::end(kGstreamerCases)));
        std::filesystem::remove(healthy);
    }
}

}  // namespace
}  // namespace quorvel::test
