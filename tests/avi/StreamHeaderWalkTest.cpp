/*
 * Checks which stream headers StreamHeaderWalk hands to its visitor, at which file positions, and
 * how the walk ends. The cases but the last build their bytes in memory, run them through walk(),
 * which records the visits in order, and compare that record with known positions. The last needs
 * a file on disk, as its positions lie near 4 GiB. Stopped is expected only where the visitor
 * returns false; running off the file, a chunk that is no list and an oversized list all count as
 * Ended.
 */
#include <gtest/gtest.h>

#include "storage/MemoryBackend.h"
#include "avi/StreamHeaderWalk.h"
#include "support/AviBuilder.h"

namespace quorvel::avi {
namespace {

using namespace quorvel::test;

// pos is where the strh data begins, 20 bytes past the start of its list: 8 for the list head, 4
// for the type and 8 for the chunk head. The defaulted == lets whole vectors be compared.
struct Visit {
    std::string fccType;
    std::uint32_t pos;
    bool operator==(const Visit&) const = default;
};

struct WalkRecord {
    WalkEnd end;
    std::vector<Visit> visits;
};

WalkRecord walk(const Bytes& file, int stopAtVisit = -1) {
    storage::Stream s(std::make_unique<storage::MemoryBackend>(std::make_shared<Bytes>(file)));
    WalkRecord rec;
    rec.end = StreamHeaderWalk(s, [&](StreamHeaderBlock& b, std::uint32_t pos) {
        rec.visits.push_back({std::string(reinterpret_cast<const char*>(b.bytes.data()), 4), pos});
        // Returning true asks for the next header. The count is at least 1 here, so the default of
        // -1 never matches and the walk runs to its own end.
        return int(rec.visits.size()) != stopAtVisit;
    });
    return rec;
}

// RIFF head up to the end of the main header: the walk starts at 88.
Bytes head() {
    // 12 bytes of RIFF head, 12 of list head and 8 + 56 of avih make 88. Both sizes stay 0, yet
    // the tests expect the streams behind to be found.
    return cat({fourcc("RIFF"), le32(0), fourcc("AVI "), fourcc("LIST"), le32(0), fourcc("hdrl"),
                chunk("avih", mainHeader(0))});
}

StreamHeaderFields audio() { return {"auds", "\x01\0\0\0", 1, 44100, 0, 4}; }

TEST(StreamHeaderWalk, VisitsStreamHeadersInFileOrderThenStepsOverMoviAndEndsAtIdx1) {
    const Bytes file = cat({head(), strl({}), strl(audio()), list("movi", chunk("00dc", {1, 2, 3})),
                            chunk("idx1", Bytes(16, 0))});
    const std::uint32_t secondAt = 88 + std::uint32_t(strl({}).size());
    const WalkRecord r = walk(file);
    EXPECT_EQ(r.end, WalkEnd::Ended);
    EXPECT_EQ(r.visits, (std::vector<Visit>{{"vids", 108}, {"auds", secondAt + 20}}));
}

TEST(StreamHeaderWalk, SteppingRules) {
    const Bytes junk = chunk("JUNK", Bytes(12, 0));
    // The strh stands second in this list, so the list is passed over without a visit and the walk
    // goes on to the next one.
    const Bytes strlWithStrfFirst = list("strl", cat({chunk("strf", Bytes(40, 0)), chunk("strh", streamHeader({}))}));
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        {"junk ends the walk", cat({head(), strl({}), junk, strl(audio())}), {"vids"}},
        {"odml list stepped over", cat({head(), list("odml", Bytes(8, 0)), strl(audio()), strl({})}), {"auds", "vids"}},
        {"INFO list stepped over", cat({head(), list("INFO", chunk("ISFT", Bytes(5, 'x'))), strl({})}), {"vids"}},
        {"strl whose first sub-chunk is strf", cat({head(), strlWithStrfFirst, strl(audio())}), {"auds"}},
        {"file of exactly 88 bytes", head(), {}},
        {"first chunk not a list", cat({head(), junk}), {}},
    };
    for (const Case& c : cases) {
        const WalkRecord r = walk(c.file);
        std::vector<std::string> types;
        for (const Visit& v : r.visits) types.push_back(v.fccType);
        EXPECT_EQ(types, c.types) << c.name;
        EXPECT_EQ(r.end, WalkEnd::Ended) << c.name;
    }
}

TEST(StreamHeaderWalk, BeginsBehindAMainHeaderOfItsOwnSize) {
    // Players read avih by its size: behind one of 64 or 65 bytes (and its pad
    // byte) the stream lists begin, not at 88, inside it.
    struct Case {
        const char* name;
        std::uint32_t avihSize;
        std::int64_t hdrlSizeDelta;  // to the size that holds the whole list
        std::uint32_t firstStreamHeaderPos;  // 0: none visited
        bool pad = true;                     // a pad byte behind an odd avih
    };
    const Case cases[] = {
        {"56 bytes", 56, 0, 108},
        {"64 bytes", 64, 0, 116},
        {"65 bytes, a pad byte", 65, 0, 118},
        {"65 bytes, no pad byte", 65, 0, 117, false},
        {"64 bytes, a header list that ends inside it", 64, -260, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes avih = mainHeader(0);
        // The added bytes are 0xEE, so a walk that began at 88 whatever the avih size would find
        // no list id there and visit nothing.
        avih.resize(c.avihSize, 0xEE);
        const Bytes hdrl = list("hdrl", cat({chunk("avih", avih, c.pad), strl({}), strl(audio())}));
        Bytes file = cat({fourcc("RIFF"), le32(0), fourcc("AVI "), hdrl, list("movi", chunk("00dc", {1}))});
        const Bytes hdrlSize = le32(std::uint32_t(std::int64_t(readLE32At(hdrl, 4)) + c.hdrlSizeDelta));
        std::copy(hdrlSize.begin(), hdrlSize.end(), file.begin() + 16);
        const WalkRecord r = walk(file);
        if (c.firstStreamHeaderPos == 0) {
            EXPECT_TRUE(r.visits.empty());
            continue;
        }
        ASSERT_EQ(r.visits.size(), 2u);
        EXPECT_EQ(r.visits[0], (Visit{"vids", c.firstStreamHeaderPos}));
        EXPECT_EQ(r.visits[1].fccType, "auds");
    }
}

TEST(StreamHeaderWalk, OddSizeIsNotRoundedUp) {
    // A strl of size 117 with its list type at 96: the next id is read at 213.
    Bytes first = list("strl", cat({chunk("strh", streamHeader(audio())), Bytes(117 - 4 - 64, 0)}));
    ASSERT_EQ(readLE32At(first, 4), 117u);
    first.resize(8 + 117);  // no pad byte
    const WalkRecord r = walk(cat({head(), first, strl({})}));
    ASSERT_EQ(r.visits.size(), 2u);
    // The second list's data begins at 213 + 8 = 221; its type and the strh head take 12 more,
    // giving 233. Rounding 117 up would look for the id at 214 and miss it.
    EXPECT_EQ(r.visits[1], (Visit{"vids", 221 + 12}));
}

TEST(StreamHeaderWalk, VisitorStopsTheWalk) {
    const WalkRecord r = walk(cat({head(), strl({}), strl(audio())}), 1);
    EXPECT_EQ(r.end, WalkEnd::Stopped);
    EXPECT_EQ(r.visits.size(), 1u);
}

TEST(StreamHeaderWalk, SizesThatWouldWrapEndTheWalk) {
    // List data begins at 96, so in 32 bits 0xFFFFFFF8 leads back to 88, the same list again, for
    // ever, and 0xFFFFFFFF to 95. 0xFFFFFF00 gives 0xFFFFFF60, which does not wrap but lies far
    // behind the end of the file.
    for (std::uint32_t size : {0xFFFFFFF8u, 0xFFFFFFFFu, 0xFFFFFF00u}) {
        Bytes s = strl({});
        const Bytes sz = le32(size);
        std::copy(sz.begin(), sz.end(), s.begin() + 4);
        const WalkRecord r = walk(cat({head(), s, strl(audio())}));
        EXPECT_EQ(r.end, WalkEnd::Ended) << size;
        EXPECT_EQ(r.visits.size(), 1u) << size;  // the first header, then no revisit
    }
}

TEST(StreamHeaderWalk, TruncationAtEveryByteEndsTheWalkWithTheCompleteHeadersVisited) {
    const Bytes full = cat({head(), strl({}), strl(audio()), list("movi", chunk("00dc", {1}))});
    const WalkRecord all = walk(full);
    ASSERT_EQ(all.visits.size(), 2u);
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        const Bytes part(full.begin(), full.begin() + long(cut));
        const WalkRecord r = walk(part);
        std::size_t expected = 0;
        // A header is visited only when the 64 bytes from its position are all there: the one at
        // 108 counts from a cut of 172 on.
        for (const Visit& v : all.visits) expected += (v.pos + 64 <= cut) ? 1 : 0;
        EXPECT_EQ(r.visits.size(), expected) << "cut at " << cut;
        EXPECT_EQ(r.end, WalkEnd::Ended) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace quorvel::avi

#include <fcntl.h>
#include <unistd.h>

#include "storage/FileOpen.h"
#include "support/TempDir.h"

namespace quorvel::avi {
namespace {

TEST(StreamHeaderWalk, AHeaderPositionPast4GiBIsBehindTheEndOfTheFile) {
    // A strl list whose block would begin at 2^32: the position must not wrap
    // to the start of the file, where "vids" stands.
    test::TempDir dir;
    const std::uint32_t listAt = 0xFFFFFFFFu - 19;  // "LIST" at 2^32 - 20, list type at 2^32 - 12
    // The data of the list at 88 begins at 96, so a size of listAt - 96 makes the next step land
    // exactly on listAt.
    Bytes head = cat({fourcc("vids"), Bytes(84, 0), fourcc("LIST"), le32(listAt - 96)});
    const Bytes far = cat({fourcc("LIST"), le32(100), fourcc("strl"), fourcc("strh"), le32(56)});
    const int fd = ::open(dir.file("big.avi").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    // These 20 bytes end exactly at 2^32, where the strh data would begin; cut to 32 bits that
    // position is 0. The gap before them was never written and reads as zeros.
    ASSERT_EQ(::pwrite(fd, far.data(), far.size(), off_t(listAt)), ssize_t(far.size()));
    ::close(fd);
    auto opened = storage::openRegularFile(dir.file("big.avi"), storage::OpenMode::ReadOnly);
    ASSERT_TRUE(opened.stream);
    int visits = 0;
    EXPECT_EQ(StreamHeaderWalk(*opened.stream, [&](StreamHeaderBlock&, std::uint32_t) { return ++visits, true; }),
              WalkEnd::Ended);
    EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace quorvel::avi
