// Classic files (no AVIX segment, no indx) go through the rebuild exactly as
// the classic scan and commit alone take them, byte for byte: the layout
// recognition in front of them changes nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/MemoryBackend.h"
#include "storage/Stream.h"
#include "rebuild/classic/IndexCommit.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/run/ScanStart.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/streams/StreamCatalog.h"
#include "support/AviBuilder.h"
#include "support/ClassicPath.h"
#include "support/Ffmpeg.h"
#include "support/RebuildStreams.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "support/TwoStreamAvi.h"

namespace quorvel::test {
namespace {

struct Repaired {
    Bytes bytes;
    std::vector<std::string> log;
    bool operator==(const Repaired&) const = default;
};

// The classic scan and commit alone, over the file in memory.
Repaired classicRepair(const Bytes& file) {
    auto bytes = std::make_shared<Bytes>(file);
    RebuildStreams streams(std::make_unique<storage::MemoryBackend>(bytes),
                           std::make_unique<storage::MemoryBackend>(std::make_shared<Bytes>()));
    RecordingWindow window;
    classicScanAndCommit(streams, window);
    window.log.emplace_back(rebuild::kLineFixed);
    return {*bytes, window.log};
}

Repaired fullRepair(const Bytes& file) {
    writeFile("clip.avi", file);
    RecordingWindow w;
    w.name = "clip.avi";
    EXPECT_EQ(rebuild::runRebuild(w, rebuild::RebuildOptions{false}), rebuild::RebuildOutcome::Fixed);
    return {readFile("clip.avi"), w.log};
}

Bytes classicFixture(const Bytes& movi, const Bytes& tail, bool junkInStrl) {
    Bytes file = buildAvi(videoAndAudioParts(movi, tail));
    if (junkInStrl) {
        // The strf of the first strl becomes the JUNK a writer reserves for a super index.
        const std::size_t strf = std::string(file.begin(), file.end()).find("strf");
        std::copy_n(fourcc("JUNK").begin(), 4, file.begin() + long(strf));
    }
    return file;
}

TEST(ClassicPath, TheRebuildGivesTheClassicScanAndCommitsBytes) {
    TempDir dir;
    const Bytes frames = cat({chunk("00dc", filled(30, 0x00)), chunk("01wb", filled(11, 0x80)),
                              chunk("00dc", filled(25, 0x40)), chunk("01wb", filled(12, 0x80))});
    const Bytes idx1 = chunk("idx1", filled(64, 0x30));
    struct Fixture {
        const char* name;
        Bytes file;
    } fixtures[] = {
        {"index cut off", classicFixture(frames, {}, false)},
        {"old index", classicFixture(frames, idx1, false)},
        {"ix## chunk in movi, no segment", classicFixture(cat({frames, chunk("ix00", filled(40, 0)), frames}), idx1, false)},
        {"JUNK in a strl", classicFixture(frames, idx1, true)},
        {"RIFF behind the index that is no segment",
         classicFixture(frames, cat({idx1, fourcc("RIFF"), le32(40), fourcc("AVIY"), filled(36, 1)}), false)},
        {"garbage", classicFixture(cat({frames, filled(50, 0x11), Bytes{'0', '0', 'd', 'c'}, frames}), {}, false)},
        // The look for a segment behind index chunks, between two cycles, must
        // leave the stream as the cycle left it.
        {"ix## chain running to the end of the file",
         classicFixture(cat({frames, chunk("ix00", filled(24, 0)), chunk("ix01", filled(8, 0))}), {}, false)},
        {"ix## chain ending in a data chunk",
         classicFixture(cat({frames, chunk("ix00", filled(8, 0)), chunk("ix01", filled(8, 0)), frames}), {}, false)},
        // The scan steps 16 bytes into the index chunk, meets invalid data and
        // finds a chunk inside it; the chain ends at the end of the file.
        {"ix## chunk at the end that the scan resynchronises inside",
         classicFixture(cat({frames, chunk("ix00", cat({filled(8, 0), fourcc("zzzz"), chunk("00dc", {1, 2}), Bytes{0, 0}}))}),
                        {}, false)},
        // A chunk of impossible size behind an index chunk, no pair behind it:
        // the scan is over at the end of the file, once.
        {"ix## chunk then a chunk of impossible size",
         classicFixture(cat({frames, chunk("ix00", filled(8, 0)), fourcc("01wb"), le32(0x00FFFFFF), filled(40, 0x11)}), {},
                        false)},
        {"odd JUNK at the end of the movi list", classicFixture(cat({frames, chunk("JUNK", filled(5, 0), false)}), {}, false)},
    };
    for (const Fixture& f : fixtures) {
        const Repaired full = fullRepair(f.file);
        const Repaired classic = classicRepair(f.file);
        EXPECT_TRUE(full.bytes == classic.bytes) << f.name;
        EXPECT_EQ(full.log, classic.log) << f.name;
    }
    if (haveFfmpeg()) {
        ASSERT_TRUE(makeClip("real.avi", ClipSettings{}));
        Bytes real = readFile("real.avi");
        const RiffLayout layout = readRiffLayout(real);
        ASSERT_TRUE(layout.idx1Pos.has_value());
        real.resize(*layout.idx1Pos + 100);  // a cut old index
        EXPECT_TRUE(fullRepair(real) == classicRepair(real)) << "ffmpeg clip";
    }
}

}  // namespace
}  // namespace quorvel::test
