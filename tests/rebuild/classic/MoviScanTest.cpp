#include <gtest/gtest.h>

#include "storage/MemoryBackend.h"
#include "rebuild/classic/IndexCommit.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/classic/MoviSearch.h"
#include "rebuild/state/Progress.h"
#include "support/AviBuilder.h"
#include "support/RecordingWindow.h"
#include "support/ScanHarness.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

// A movi list at the start of a memory file: "LIST", size, "movi", chunks.
// moviStart is 8, so the first chunk has the offset 4.
constexpr std::uint32_t kMoviStart = 8;

using ScanRun = ScanResult;

ScanRun scan(const Bytes& chunks) {
    return scanMovi(cat({fourcc("LIST"), le32(std::uint32_t(4 + chunks.size())), fourcc("movi"), chunks}), kMoviStart);
}

constexpr std::uint32_t K = 0x10;  // AVIIF_KEYFRAME

std::string invalidAt(int frames) { return "Found invalid data at" + std::to_string(frames) + "fream"; }

TEST(MoviScan, DataChunksGetEntriesAndTheSumIsRoundedUp) {
    // "00dc" of size 5 at offset 4: next id at 4 + 5 = 9 -> 10, + 8 = 18.
    const ScanRun r = scan(cat({chunk("00dc", {0, 1, 2, 3, 4}), chunk("01wb", {0x40, 1}), chunk("00db", {0x3F})}));
    EXPECT_EQ(r.entries, (std::vector<IndexEntry>{{"00dc", K, 4, 5}, {"01wb", 0, 18, 2}, {"00db", K, 28, 1}}));
    EXPECT_EQ(r.videoFrameCount, 2u);
    EXPECT_EQ(r.scanOffset, 38u);  // behind the last chunk's pad byte: the index follows it
    EXPECT_TRUE(r.log.empty());
}

TEST(MoviScan, KeyframeFlagFollowsBit0x40OfTheFirstDataByte) {
    for (std::uint8_t b : {0x00, 0x3F, 0xBF}) EXPECT_EQ(keyframeFlagFromFirstByte(b), K) << int(b);
    for (std::uint8_t b : {0x40, 0x7F, 0xC0}) EXPECT_EQ(keyframeFlagFromFirstByte(b), 0u) << int(b);
}

TEST(MoviScan, DataChunkIds) {
    for (const char* id : {"00dc", "00db", "99wb", "12dc"}) EXPECT_TRUE(isDataChunkId(avi::ChunkId::fromBytes(reinterpret_cast<const std::uint8_t*>(id)))) << id;
    for (const char* id : {"00DC", "0xdc", "x0dc", "00wc", "00pc", "rec ", "\0\0dc", "00d\0"}) {
        EXPECT_FALSE(isDataChunkId(avi::ChunkId::fromBytes(reinterpret_cast<const std::uint8_t*>(id)))) << id;
    }
}

TEST(MoviScan, SizeZeroChunkIsNeverKey) {
    // The byte behind the size field is the '0' of the next id, whose bit 0x40
    // is clear: an empty chunk (a dropped frame) is still no keyframe.
    const ScanRun r = scan(cat({chunk("00dc", {}), chunk("00dc", {0x00}), chunk("01wb", {}), chunk("00dc", {0x40})}));
    EXPECT_EQ(r.entries, (std::vector<IndexEntry>{{"00dc", 0, 4, 0}, {"00dc", K, 12, 1}, {"01wb", 0, 22, 0},
                                                  {"00dc", 0, 30, 1}}));
}

// A writer's standard index "ix00" of `entries` entries: wLongsPerEntry 2, an
// index of chunks, dwChunkId "00dc", qwBaseOffset 0 (the chunk at its 16th
// byte would be "00dc" of size 0).
Bytes standardIndex(std::uint32_t entries) {
    return chunk("ix00", cat({Bytes{2, 0, 0, 1}, le32(entries), fourcc("00dc"), Bytes(12, 0), Bytes(8 * entries, 0x33)}));
}

TEST(MoviScan, Skips) {
    struct Case {
        const char* name;
        Bytes chunks;
        std::vector<IndexEntry> entries;
        std::size_t logLines;
    };
    const Bytes a = chunk("00dc", {1, 2});
    const Case cases[] = {
        {"list entered", cat({list("rec ", {}), a}), {{"00dc", K, 4 + 12 + 0, 2}}, 1},
        {"junk even", cat({chunk("JUNK", Bytes(6, 0)), a}), {{"00dc", K, 18, 2}}, 0},
        // Odd JUNK: the next id is read on the pad byte, and the resync starts behind
        // the pair of the chunk that follows, so that chunk is missed.
        {"junk odd not rounded", cat({chunk("JUNK", Bytes(5, 0)), a, a}), {{"00dc", K, 4 + 14 + 10, 2}}, 1},
        {"ix skips 16", cat({chunk("ix00", Bytes(8, 0)), a}), {{"00dc", K, 20, 2}}, 0},
        {"ix skips 16 whatever its size", cat({chunk("ix01", Bytes(24, 0)), a}), {{"00dc", K, 20 + 16 + 0, 2}}, 1},
        // A writer's standard indexes are stepped over whole: no entry of size 0
        // from their dwChunkId, none from their entries.
        {"standard indexes whole", cat({standardIndex(3), standardIndex(0), a}), {{"00dc", K, 4 + 56 + 32, 2}}, 0},
    };
    for (const Case& c : cases) {
        const ScanRun r = scan(c.chunks);
        EXPECT_EQ(r.entries, c.entries) << c.name;
        EXPECT_EQ(r.log.size(), c.logLines) << c.name;
    }
}

TEST(MoviScan, RecListCostsOneLineAndItsChunksKeepTheirOffsets) {
    // LIST at 4: skip to 12, "rec " is invalid, the pair of "00dc" at 18/19 gives 16.
    const ScanRun r = scan(cat({list("rec ", cat({chunk("00dc", {1, 2}), chunk("01wb", {3, 4})}))}));
    EXPECT_EQ(r.entries, (std::vector<IndexEntry>{{"00dc", K, 16, 2}, {"01wb", K, 26, 2}}));
    EXPECT_EQ(r.log, (std::vector<std::string>{invalidAt(0)}));
}

TEST(MoviScan, WhereTheScanStops) {
    struct Case {
        const char* name;
        Bytes chunks;
        std::uint32_t scanOffset;
        std::size_t entries;
        std::size_t logLines;
    };
    const Bytes a = chunk("00dc", {1, 2});  // 10 bytes
    Bytes cutInData = cat({a, chunk("00dc", {1, 2, 3, 4})});
    cutInData.resize(cutInData.size() - 2);
    Bytes cutInSize = cat({a, fourcc("00dc"), Bytes{4, 0}});
    const Bytes cutIndex = cat({a, standardIndex(4)});
    Bytes missingPad = cat({a, chunk("00dc", {1, 2, 3})});
    missingPad.pop_back();
    const Case cases[] = {
        {"empty movi", {}, 4, 0, 0},
        {"end of file after a chunk", a, 14, 1, 0},
        {"idx1 ends the scan, later chunks are not indexed", cat({a, chunk("idx1", Bytes(16, 0)), a}), 14, 1, 0},
        {"inside an id", cat({a, Bytes{'0', '0'}}), 14, 1, 0},
        {"behind a list header", cat({a, fourcc("LIST"), le32(100)}), 22, 1, 0},
        // A cut index chunk is where the scan ends: the new index takes its
        // place, not a place inside it that its size still claims.
        {"inside a standard index", Bytes(cutIndex.begin(), cutIndex.end() - 20), 14, 1, 0},
        {"inside an index chunk's first 16 bytes", cat({a, fourcc("ix01"), le32(8), Bytes{2, 0}}), 14, 1, 0},
        // Incomplete chunks: one line, then the index takes the chunk's place.
        {"inside the data", cutInData, 14, 1, 1},
        {"inside the size field", cutInSize, 14, 1, 1},
        // Its data are all there, only the pad byte is cut: a whole chunk, the
        // index goes behind its pad byte.
        {"pad byte missing", missingPad, 26, 2, 0},
        // An index behind a pad byte at an odd offset (odd JUNK in front), or
        // behind up to 3 stray bytes, is the old index.
        {"idx1 behind a pad byte", cat({a, chunk("JUNK", {7}, false), Bytes{0}, chunk("idx1", {}), a}), 24, 1, 0},
        {"idx1 behind stray bytes", cat({a, Bytes{1, 2, 3}, chunk("idx1", {}), a}), 17, 1, 0},
        {"idx1 of chance behind stray bytes", cat({a, Bytes{1, 2, 3}, fourcc("idx1"), le32(5), a}), 36, 2, 1},
        {"idx1 behind no pad byte", cat({a, chunk("JUNK", {7}, false), chunk("idx1", {}), a}), 23, 1, 0},
    };
    for (const Case& c : cases) {
        const ScanRun r = scan(c.chunks);
        EXPECT_EQ(r.scanOffset, c.scanOffset) << c.name;
        EXPECT_EQ(r.entries.size(), c.entries) << c.name;
        EXPECT_EQ(r.log.size(), c.logLines) << c.name;
    }
}

TEST(MoviScan, OddOffsetRoundsTheSum) {
    // Three zero bytes put the chunk at offset 7; 7 + 4 = 11 -> 12, + 8 = 20.
    // Its data end the file at 19: it is whole, and the index goes behind the
    // byte at 19, its pad byte.
    const Bytes atOdd = cat({Bytes(3, 0), chunk("00dc", {1, 2, 3, 4})});
    const ScanRun cut = scan(atOdd);
    EXPECT_EQ(cut.entries, (std::vector<IndexEntry>{{"00dc", K, 7, 4}}));
    EXPECT_EQ(cut.scanOffset, 20u);
    Bytes shortOfData = atOdd;
    shortOfData.pop_back();
    const ScanRun shorter = scan(shortOfData);
    EXPECT_TRUE(shorter.entries.empty());
    EXPECT_EQ(shorter.scanOffset, 7u);  // the index goes where the chunk lies

    const ScanRun more = scan(cat({atOdd, Bytes(1, 0), chunk("01wb", {5, 6})}));
    ASSERT_GE(more.entries.size(), 1u);
    EXPECT_EQ(more.entries[0], (IndexEntry{"00dc", K, 7, 4}));
}

TEST(MoviScan, EvenRunOfZerosIsOneLineThenTheChunkIsFound) {
    const ScanRun r = scan(cat({Bytes(6, 0), chunk("00dc", {1, 2}), chunk("01wb", {3})}));
    EXPECT_EQ(r.entries, (std::vector<IndexEntry>{{"00dc", K, 10, 2}, {"01wb", K, 20, 1}}));
    EXPECT_EQ(r.log, (std::vector<std::string>{invalidAt(0)}));
}

TEST(MoviScan, InvalidDataLineCountsVideoFramesSoFar) {
    const Bytes v = chunk("00dc", {1, 2});
    const ScanRun r = scan(cat({v, chunk("01wb", {1, 2}), v, fourcc("zzzz"), v}));
    EXPECT_EQ(r.log, (std::vector<std::string>{invalidAt(2)}));
    EXPECT_EQ(r.entries.size(), 4u);
}

TEST(MoviScan, UntrustedSizesAreInvalidDataAndTheChunksBehindThemSurvive) {
    const Bytes a = chunk("00dc", {1, 2});
    const Bytes b = chunk("01wb", {3, 4});
    struct Case {
        const char* name;
        Bytes bad;
    };
    const Case cases[] = {
        {"data size past the end", cat({fourcc("00dc"), le32(0x00FFFFFF), Bytes{9, 9}})},
        {"data next offset wraps", cat({fourcc("00dc"), le32(0xFFFFFFF0), Bytes{9, 9}})},
        {"junk past the end", cat({fourcc("JUNK"), le32(0x00FFFFFF), Bytes{9, 9}})},
        {"junk wraps", cat({fourcc("JUNK"), le32(0xFFFFFFFC), Bytes{9, 9}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanRun r = scan(cat({a, c.bad, b, a}));
        EXPECT_EQ(r.log, (std::vector<std::string>{invalidAt(1)})) << c.name;
        EXPECT_EQ(r.scanOffset, 44u) << c.name;
        EXPECT_EQ(r.entries.size(), 3u) << c.name;
        if (r.entries.size() != 3u) continue;
        EXPECT_EQ(r.entries[1], (IndexEntry{"01wb", K, 14 + 10, 2})) << c.name;
    }
}

TEST(MoviScan, ResynchronisationAcrossBlocks) {
    // The invalid id sits at offset 4; the search starts at 8. A pair whose 'd' is
    // the i-th byte searched puts the next id at 4 + i + 2.
    struct Case {
        const char* name;
        std::size_t garbage;  // bytes between the invalid id and the chunk
    };
    const Case cases[] = {
        {"pair in the first block", 10},
        {"pair straddles the blocks", 99997},  // 'd' is the last byte of block 0
        {"pair opens the second block", 99998},
        {"pair deep in the third block", 250000},
    };
    for (const Case& c : cases) {
        // One byte behind the chunk keeps it complete where it lands at an odd offset.
        SCOPED_TRACE(c.name);
        const ScanRun r = scan(cat({fourcc("zzzz"), Bytes(c.garbage, 'x'), chunk("00dc", {1, 2}), Bytes(1, 0)}));
        EXPECT_EQ(r.log.size(), 1u) << c.name;
        EXPECT_EQ(r.entries.size(), 1u) << c.name;
        if (r.entries.size() != 1u) continue;
        EXPECT_EQ(r.entries[0].offset, 8 + c.garbage) << c.name;
    }
}

TEST(MoviScan, GivingUpLeavesTheIndexAtTheInvalidId) {
    const ScanRun r = scan(cat({chunk("00dc", {1, 2}), fourcc("zzzz"), Bytes(300000, 'x')}));
    EXPECT_EQ(r.scanOffset, 14u);
    EXPECT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.log.size(), 1u);
}

TEST(MoviScan, FalsePairLandsAndSearchesOnFourBytesFurther) {
    // "xxdc" is found by the pair but is no data chunk: a second line, then the real one.
    const ScanRun r = scan(cat({fourcc("zzzz"), fourcc("xxdc"), chunk("01wb", {1, 2})}));
    EXPECT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.entries, (std::vector<IndexEntry>{{"01wb", K, 12, 2}}));
}

TEST(MoviSearch, StepsOverTopLevelChunksBySizeUntilMovi) {
    struct Case {
        const char* name;
        Bytes file;
        bool found;
        std::uint32_t moviStart;
        std::uint32_t recorded;
    };
    const Bytes hdrl = list("hdrl", Bytes(30, 0));  // 42 bytes at 12
    const Bytes head = cat({fourcc("RIFF"), le32(0), fourcc("AVI ")});
    const Bytes movi = list("movi", chunk("00dc", {1}));
    Bytes tooBig = cat({head, hdrl, movi});
    const Bytes big = le32(0xFFFFFFF8);
    std::copy(big.begin(), big.end(), tooBig.begin() + 16);
    const Case cases[] = {
        {"movi behind hdrl", cat({head, hdrl, movi}), true, 28 + 34, 14},
        {"junk stepped over", cat({head, hdrl, chunk("JUNK", Bytes(7, 0), false), movi}), true, 28 + 34 + 15, 14},
        {"a chunk whose data begin with movi", cat({head, hdrl, chunk("JUNK", fourcc("movi"))}), true, 28 + 34, 4},
        {"no movi list", cat({head, hdrl, chunk("JUNK", Bytes(8, 0))}), false, 0, 0},
        {"size that would wrap", tooBig, false, 0, 0},
    };
    for (const Case& c : cases) {
        storage::Stream file(std::make_unique<storage::MemoryBackend>(std::make_shared<Bytes>(c.file)));
        RebuildState s;
        s.aviFile = &file;
        EXPECT_EQ(findMoviList(s), c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(s.moviStart, c.moviStart) << c.name;
        EXPECT_EQ(s.moviSizeOffset, c.moviStart - 4) << c.name;
        EXPECT_EQ(s.recordedMoviSize, c.recorded) << c.name;
    }
}

TEST(Progress, DividesByAHundredthOfTheRecordedSize) {
    EXPECT_EQ(scanProgress(259, 1099), 25);
    EXPECT_EQ(scanProgress(5000, 1099), 500);  // the gauge clamps it
    EXPECT_EQ(scanProgress(50, 99), 0);       // divisor 0
    EXPECT_EQ(scanProgress(0xFFFFFFFFu, 100), -1);  // taken as signed
}

}  // namespace
}  // namespace quorvel::rebuild
