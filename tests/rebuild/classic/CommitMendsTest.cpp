// What the commit writes besides the index so that players read the file
// right: the index flag, the RIFF size, a JUNK header over the rest of a longer
// old index, and the audio lengths from the indexed chunks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rebuild/run/RebuildOperation.h"
#include "support/AviBuilder.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

constexpr std::size_t kStrlSize = 124;        // strl list as AviBuilder lays it out (strh 56, strf 40)
constexpr std::size_t kFirstBlockPos = 108;  // the first stream header block
[[nodiscard]] std::size_t blockPos(std::size_t stream) { return kFirstBlockPos + kStrlSize * stream; }

// Three video chunks: the new index holds 3 entries, 48 bytes.
AviParts threeFrames() {
    AviParts p;
    p.streams = {StreamHeaderFields{"vids", "MJPG", 1, 25, 0, 0}};
    p.moviChunks = cat({chunk("00dc", {1, 2, 3}), chunk("00dc", {4, 5}), chunk("00dc", {6})});
    return p;
}
constexpr std::uint32_t kNewIndexBytes = 8 + 3 * 16;

struct Repaired {
    Bytes before;
    Bytes after;
    std::size_t indexPos;  // where the new idx1 begins
    [[nodiscard]] std::size_t indexEnd() const { return indexPos + kNewIndexBytes; }
};

Repaired repair(const AviParts& parts, Bytes file) {
    TempDir dir;
    writeFile("clip.avi", file);
    RecordingWindow window;
    window.name = "clip.avi";
    EXPECT_EQ(runRebuild(window), RebuildOutcome::Fixed) << ::testing::PrintToString(window.log);
    const AviOffsets at = offsetsOf(parts);
    return {std::move(file), readFile("clip.avi"), at.moviStart + 4 + parts.moviChunks.size()};
}

void setLE32(Bytes& b, std::size_t pos, std::uint32_t v) {
    const Bytes raw = le32(v);
    std::copy(raw.begin(), raw.end(), b.begin() + long(pos));
}

// An old idx1 chunk with `size` in its size field and `bytes` bytes of data.
Bytes oldIndex(std::uint32_t size, std::size_t bytes) {
    return cat({fourcc("idx1"), le32(size), filled(bytes, 0xAB)});
}

TEST(CommitMends, RiffSizeIsMendedOnlyWhenItMissesTheIndexOrTheEndOfTheFile) {
    struct Case {
        const char* name;
        Bytes tail;                       // behind the movi list
        std::int64_t recordedFromEnd;     // recorded RIFF end minus the file's end before the repair
        bool recordedAll1 = false;        // 0xFFFFFFFF instead
        std::int64_t expectedFromIndexEnd;  // expected RIFF end minus the new index's end; or unchanged
        bool unchanged = false;
    };
    const Case cases[] = {
        // Index cut off: the RIFF ends at the old end, before the new index.
        {"ends before the new index", {}, 0, false, 0},
        {"interrupted recording", {}, 0, true, 0},
        {"far behind the end of the file", {}, 1000, false, 0},
        // The old index is longer: the JUNK over its rest counts.
        {"ends inside the JUNK filler", oldIndex(80, 80), -20, false, 80 - 48},
        {"ends at the end of the file", oldIndex(80, 80), 0, false, 0, true},
        {"ends inside the file behind the index", cat({oldIndex(48, 48), filled(10, 0)}), -4, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviParts parts = threeFrames();
        parts.tail = c.tail;
        Bytes file = buildAvi(parts);
        const std::uint32_t recorded =
            c.recordedAll1 ? 0xFFFFFFFFu : std::uint32_t(std::int64_t(file.size()) - 8 + c.recordedFromEnd);
        setLE32(file, 4, recorded);
        const Repaired r = repair(parts, file);
        if (c.unchanged) {
            EXPECT_EQ(readLE32At(r.after, 4), recorded);
        } else {
            EXPECT_EQ(readLE32At(r.after, 4), std::uint32_t(std::int64_t(r.indexEnd()) + c.expectedFromIndexEnd - 8));
        }
    }
}

TEST(CommitMends, JunkHeaderCoversTheRestOfALongerOldIndex) {
    struct Case {
        const char* name;
        Bytes tail;
        std::optional<std::uint32_t> junkSize;  // nothing: the bytes behind the new index stay as they were
    };
    const Case cases[] = {
        {"two entries longer", oldIndex(80, 80), 80 - 48 - 8},
        {"rest of exactly a chunk header", oldIndex(56, 56), 0},
        {"rest of 4 bytes, too short for a header", oldIndex(52, 52), std::nullopt},
        {"old index shorter: no filler", oldIndex(32, 32), std::nullopt},
        {"old index as long as the new", oldIndex(48, 48), std::nullopt},
        {"old index not whole in the file", oldIndex(800, 80), std::nullopt},
        {"no old index, trailing bytes", filled(100, 0xCD), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviParts parts = threeFrames();
        parts.tail = c.tail;
        const Repaired r = repair(parts, buildAvi(parts));
        ASSERT_EQ(r.after.size(), std::max(r.before.size(), r.indexEnd()));
        const std::size_t end = r.indexEnd();
        std::size_t unchangedFrom = end;
        if (c.junkSize) {
            EXPECT_EQ(std::string(r.after.begin() + long(end), r.after.begin() + long(end) + 4), "JUNK");
            EXPECT_EQ(readLE32At(r.after, end + 4), *c.junkSize);
            EXPECT_EQ(end + 8 + *c.junkSize, r.indexPos + 8 + readLE32At(r.before, r.indexPos + 4))
                << "the JUNK chunk ends where the old index ended";
            unchangedFrom = end + 8;
        }
        EXPECT_TRUE(std::equal(r.after.begin() + long(std::min(unchangedFrom, r.after.size())), r.after.end(),
                               r.before.begin() + long(std::min(unchangedFrom, r.before.size()))));
    }
}

TEST(CommitMends, BehindAnOddScanEndTheIndexFollowsAPadByte) {
    // Three frames (scan offsets 4 to 36), then what makes the scan end at an odd offset.
    struct Case {
        const char* name;
        Bytes behind;             // behind the frames in the movi list
        Bytes tail;               // behind the movi list
        std::uint32_t scanEnd;    // where the scan ends, from "movi"
        std::optional<std::uint32_t> junkSize;  // over the rest of a longer old index
    };
    const Bytes oddJunk = chunk("JUNK", {7}, false);  // 9 bytes: the scan ends at 45
    const Case cases[] = {
        {"odd JUNK at the end of the file", oddJunk, {}, 45, std::nullopt},
        {"old index at an odd offset", oddJunk, oldIndex(48, 48), 45, std::nullopt},
        {"longer old index at an odd offset", oddJunk, oldIndex(96, 96), 45, 96u - 48u - 8u - 1u},
        {"old index behind the pad byte", cat({oddJunk, Bytes{0x5A}}), oldIndex(80, 80), 45, 80u - 48u - 8u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviParts parts = threeFrames();
        parts.moviChunks = cat({parts.moviChunks, c.behind});
        parts.tail = c.tail;
        const std::uint32_t moviStart = offsetsOf(parts).moviStart;
        const Repaired r = repair(parts, buildAvi(parts));
        const std::size_t pad = moviStart + c.scanEnd;
        EXPECT_EQ(r.after[pad], 0) << "the pad byte";
        EXPECT_EQ(readLE32At(r.after, moviStart - 4), c.scanEnd + 1) << "the movi list counts the pad byte";
        EXPECT_EQ(readIndexAt(r.after, pad + 1).size(), 3u);
        const std::size_t end = pad + 1 + kNewIndexBytes;
        if (c.junkSize) {
            EXPECT_EQ(std::string(r.after.begin() + long(end), r.after.begin() + long(end) + 4), "JUNK");
            EXPECT_EQ(readLE32At(r.after, end + 4), *c.junkSize);
        } else {
            EXPECT_TRUE(r.after.size() == end || std::string(r.after.begin() + long(end), r.after.begin() + long(end) + 4) != "JUNK");
        }
    }
}

TEST(CommitMends, MainHeaderGetsTheIndexFlagAndNothingElseButTheFrameCount) {
    AviParts parts = threeFrames();
    Bytes file = buildAvi(parts);
    setLE32(file, 44, 0x100);  // AVIF_ISINTERLEAVED
    setLE32(file, 48, 999);
    const Repaired r = repair(parts, file);
    EXPECT_EQ(readLE32At(r.after, 44), 0x110u);
    EXPECT_EQ(readLE32At(r.after, 48), 3u);
    for (std::size_t p = 32; p < 88; ++p) {
        if (p < 44 || p >= 52) {
            EXPECT_EQ(r.after[p], r.before[p]) << "main header byte " << p;
        }
    }
}

TEST(CommitMends, AudioLengthsComeFromTheIndexedChunksOfEachStream) {
    AviParts parts;
    parts.streams = {
        {"vids", "MJPG", 1, 25, 0, 0},
        {"auds", "\1\0\0\0", 1, 8000, 0, 4},   // PCM, 4-byte blocks: bytes / 4
        {"auds", "U\0\0\0", 32, 1225, 0, 0},  // MP3 as ffmpeg writes it: one chunk per frame
        {"txts", "none", 1, 25, 77, 0},
        {"auds", "\1\0\0\0", 1, 8000, 55, 2},  // no chunk of its own
    };
    parts.moviChunks = cat({chunk("00dc", {1}), chunk("01wb", filled(400, 0)), chunk("02wb", filled(417, 0)),
                            chunk("00dc", {2}), chunk("01wb", filled(404, 0)), chunk("02wb", filled(418, 0)),
                            chunk("02wb", {}), chunk("07wb", filled(40, 0)), chunk("00dc", {3})});
    const Repaired r = repair(parts, buildAvi(parts));
    EXPECT_EQ(readLE32At(r.after, blockPos(0) + 32), 3u);
    EXPECT_EQ(readLE32At(r.after, blockPos(1) + 32), 804u / 4);
    EXPECT_EQ(readLE32At(r.after, blockPos(2) + 32), 3u) << "the empty chunk counts: it is in the index";
    EXPECT_EQ(readLE32At(r.after, blockPos(3) + 32), 77u) << "a text stream is not patched";
    EXPECT_EQ(readLE32At(r.after, blockPos(4) + 32), 0u);
}

}  // namespace
}  // namespace quorvel::rebuild
