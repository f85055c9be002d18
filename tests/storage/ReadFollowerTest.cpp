// How the file storage fetches what a scan of chunk headers reads: a table of
// gaps between two reads and the way each is read, and the scan's reads over
// runs of chunks of the sizes real recordings have, played against a model of
// the page cache (a fault reads its page alone; a fetch reads its range in one
// request) to count the bytes and requests each costs.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "storage/KnownReadAhead.h"
#include "storage/ReadFollower.h"

namespace quorvel::test {
namespace {

using storage::ReadFollower;
using Kind = ReadFollower::Kind;
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

TEST(ReadFollower, EachGapIsFollowedJumpedOrStreamedByItsLengthAndTheRunInFrontOfIt) {
    struct Case {
        const char* what;
        std::uint64_t runBefore;  // bytes of near reads in front of the gap
        std::int64_t gap;         // from the end of the last read to the next, negative: backwards
        Kind kind;
        bool fetches;  // pages behind the read are requested with it
    };
    const std::int64_t near = std::int64_t(ReadFollower::kNearGap);
    const Case cases[] = {
        {"the next header, right behind", 0, 0, Kind::Follow, false},
        {"the end of a small audio chunk", 0, 7680, Kind::Follow, false},
        {"a gap of the near limit, which makes the run long enough to stream", 0, near, Kind::Stream, false},
        {"one byte more than the near limit", 0, near + 1, Kind::Jump, false},
        {"a raw video frame", 0, 460800, Kind::Jump, false},
        {"a gigabyte of JUNK", 0, std::int64_t(1) << 30, Kind::Jump, false},
        {"a small step back", 0, -4096, Kind::Follow, false},
        {"a far step back", 0, -std::int64_t(kMiB), Kind::Jump, false},
        {"a raw video frame behind an audio chunk: the next audio chunk's pages come with it", 7680, 460800,
         Kind::Jump, true},
        {"an MJPEG frame behind an audio chunk", 7680, 52 * 1024, Kind::Jump, true},
        {"a small chunk in a long run of them", 128 * kKiB, 1100, Kind::Stream, false},
        {"a large frame in a long run of small chunks", 128 * kKiB, 40 * 1024, Kind::Stream, false},
        {"a far jump behind a long run", 128 * kKiB, 4 * std::int64_t(kMiB), Kind::Stream, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadFollower f;
        const std::uint64_t start = 64 * kMiB;
        ASSERT_EQ(f.onRead(start, 8).kind, Kind::Jump);  // the first read
        std::uint64_t at = start + 8;
        for (; at + 8 < start + c.runBefore; at += 1000) ASSERT_NE(f.onRead(at, 8).kind, Kind::Jump);
        const std::uint64_t pos = std::uint64_t(std::int64_t(at) + c.gap);
        const auto d = f.onRead(pos, 8);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(!d.fetch.empty(), c.fetches);
        if (c.fetches) {
            EXPECT_LE(d.fetch.begin, pos);
            EXPECT_GE(d.fetch.end, pos + c.runBefore);
            EXPECT_LE(d.fetch.end, pos + c.runBefore + 2 * ReadFollower::kPage);
        }
    }
}

// The pages a scan's reads bring in, and the requests they take. Streaming, a
// read of a page that is not there reads kReadahead bytes from it, as the
// kernel does (at the least a memory card's window).
struct Cost {
    std::uint64_t bytes = 0;
    std::uint64_t requests = 0;
    std::uint64_t waits = 0;  // reads that wait for a page of theirs: not requested ahead of them
};

class PageCacheModel {
public:
    void read(ReadFollower& f, std::uint64_t pos, std::size_t n) {
        const auto d = f.onRead(pos, n);
        bool waits = false;
        for (std::uint64_t p = pos / kPage; p * kPage < pos + n; ++p) waits = waits || !cached_.count(p);
        cost.waits += waits;
        if (!d.fetch.empty()) fetch(d.fetch.begin, d.fetch.end);
        for (std::uint64_t p = pos / kPage; p * kPage < pos + n; ++p) {
            if (cached_.count(p)) continue;
            fetch(p * kPage, d.kind == Kind::Stream ? p * kPage + kReadahead : (p + 1) * kPage);
        }
    }
    [[nodiscard]] bool cached(std::uint64_t page) const { return cached_.count(page) > 0; }
    Cost cost;

    void fetch(std::uint64_t begin, std::uint64_t end) {
        ++cost.requests;
        for (std::uint64_t p = begin / kPage; p * kPage < end; ++p) {
            if (cached_.insert(p).second) cost.bytes += kPage;
        }
    }
    static constexpr std::uint64_t kPage = ReadFollower::kPage;
    static constexpr std::uint64_t kReadahead = 128 * kKiB;
    std::set<std::uint64_t> cached_;
};

// The places of a scan known ahead (as a writer's index gives them), read
// ahead into the model as the file storage does.
class ModelStorage final : public storage::ReadAheadTarget {
public:
    explicit ModelStorage(PageCacheModel& cache) : cache_(cache) {}
    std::size_t readForPlaces(std::uint64_t, void*, std::size_t) override { return 0; }
    bool residentPages(std::uint64_t begin, std::uint64_t end, std::vector<unsigned char>& pages) override {
        pages.clear();
        for (std::uint64_t p = begin / ReadFollower::kPage; p * ReadFollower::kPage < end; ++p) pages.push_back(cache_.cached(p));
        return true;
    }
    void request(std::uint64_t begin, std::uint64_t end) override { cache_.fetch(begin, end); }

private:
    PageCacheModel& cache_;
};

class Places final : public storage::KnownReads {
public:
    explicit Places(std::vector<storage::ByteRange> places) : places_(std::move(places)) {}
    std::optional<storage::ByteRange> next(const Read&) override {
        if (next_ >= places_.size()) return std::nullopt;
        return places_[next_++];
    }

private:
    std::vector<storage::ByteRange> places_;
    std::size_t next_ = 0;
};

// The scan's reads for chunks of the given sizes, repeated until `total`
// bytes: each chunk's id and size, its first data byte and the byte in front
// of the next chunk. With `known`, the places are known ahead.
Cost scanChunks(const std::vector<std::uint32_t>& sizes, std::uint64_t total, bool known = false) {
    const std::uint64_t start = 12 * kKiB;
    std::vector<storage::ByteRange> places;
    for (std::uint64_t pos = start, i = 0; pos < total; ++i) {
        const std::uint32_t size = sizes[i % sizes.size()];
        const std::uint64_t next = pos + 8 + size + (size & 1);
        places.push_back({pos, pos + 9});
        places.push_back({next - 1, next});
        pos = next;
    }
    ReadFollower f;
    PageCacheModel cache;
    ModelStorage storage(cache);
    storage::KnownReadAhead ahead;
    if (known) ahead.start(std::make_unique<Places>(places));
    const auto read = [&](std::uint64_t pos, std::size_t n) {
        if (ahead.wants(pos)) ahead.onRead(pos, false, storage);
        cache.read(f, pos, n);
    };
    for (std::size_t i = 0; i < places.size(); i += 2) {
        read(places[i].begin, 8);
        read(places[i].begin + 8, 1);
        read(places[i + 1].begin, 1);
    }
    return cache.cost;
}

TEST(ReadFollower, TheScanReadsFewPagesOfLargeChunksAndFewRequestsOfSmallOnes) {
    const std::uint64_t total = 64 * kMiB;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> sizes;
        double maxShareRead;          // of the bytes scanned
        double maxRequestsPerMiB;
    };
    const Case cases[] = {
        // raw 640x480 frames and 1/25 s of 48 kHz stereo PCM: 2 or 3 pages a pair
        {"raw video", {460800, 7680}, 0.03, 4},
        // MJPEG 1280x720 frames with their audio: one request a pair
        {"MJPEG", {52000, 7680, 49000, 7680}, 0.40, 20},
        // one-hour recordings, streamed: a request per readahead window
        {"small chunks", {900, 640, 1300, 640, 700, 640}, 1.0, 9},
        {"small chunks with keyframes", {8000, 640, 40000, 640, 9000, 640, 7000, 640, 8500, 640}, 1.0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cost cost = scanChunks(c.sizes, total);
        // The reads ahead may run past the end of the chunks scanned.
        EXPECT_LE(double(cost.bytes), c.maxShareRead * double(total) + double(kMiB));
        EXPECT_LE(double(cost.requests), c.maxRequestsPerMiB * double(total / kMiB));
    }
}

// Where an index tells the places ahead, the pages of large chunks are
// requested before the scan gets to them: it waits on none of them (the
// device works on several at a time), and reads no more bytes for it.
TEST(ReadFollower, KnownPlacesAreReadAheadOfTheScanAtTheSameBytes) {
    const std::uint64_t total = 64 * kMiB;
    struct Case {
        std::vector<std::uint32_t> sizes;
        std::uint64_t frames;  // in the pattern of sizes
    };
    const Case recordings[] = {
        {{460800, 7680}, 1},                          // raw video
        {{52000, 2048, 2048, 49000, 2048, 2048}, 2},  // MJPEG
    };
    for (const auto& [sizes, frames] : recordings) {
        SCOPED_TRACE(sizes[0]);
        std::uint64_t bytes = 0;
        for (const std::uint32_t size : sizes) bytes += size + 8;
        const Cost alone = scanChunks(sizes, total);
        const Cost ahead = scanChunks(sizes, total, true);
        EXPECT_GE(alone.waits, total / bytes * frames);  // a wait a frame
        EXPECT_LE(ahead.waits, 4u);             // the first places only
        EXPECT_LE(ahead.bytes, alone.bytes + 64 * kKiB);
    }
}

}  // namespace
}  // namespace quorvel::test
