// Reads ahead where the places are known: which places are requested, and
// when, as the reads go through them (a fake storage records the requests
// and says which pages are in memory); and the places a writer's indexes
// give (standard indexes, idx1), held against the chunks of built files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "avi/ByteOrder.h"
#include "storage/KnownReadAhead.h"
#include "avi/Idx1Reads.h"
#include "avi/StdIndexReads.h"
#include "support/AviBuilder.h"
#include "support/OdmlBuilder.h"

namespace quorvel::test {
namespace {

using storage::ByteRange;
using storage::KnownReadAhead;

class ListedPlaces final : public storage::KnownReads {
public:
    explicit ListedPlaces(std::vector<ByteRange> places) : places_(std::move(places)) {}
    std::optional<ByteRange> next(const Read&) override {
        if (next_ >= places_.size()) return std::nullopt;
        return places_[next_++];
    }

private:
    std::vector<ByteRange> places_;
    std::size_t next_ = 0;
};

// Storage that records the requests; the pages in `resident` are in memory.
struct FakeStorage final : storage::ReadAheadTarget {
    std::vector<ByteRange> requests;
    std::set<std::uint64_t> resident;  // page numbers
    std::size_t residencyQuestions = 0;
    std::size_t readForPlaces(std::uint64_t, void*, std::size_t) override { return 0; }
    bool residentPages(std::uint64_t begin, std::uint64_t end, std::vector<unsigned char>& pages) override {
        ++residencyQuestions;
        pages.clear();
        for (std::uint64_t p = begin / 4096; p * 4096 < end; ++p) pages.push_back(resident.count(p) ? 1 : 0);
        return true;
    }
    void request(std::uint64_t begin, std::uint64_t end) override { requests.push_back({begin, end}); }
};

// A header every 100 KB: one place each, far enough apart not to be joined.
std::vector<ByteRange> framePlaces(int count) {
    std::vector<ByteRange> out;
    for (int i = 0; i < count; ++i) out.push_back({std::uint64_t(i) * 100000 + 60000, std::uint64_t(i) * 100000 + 60009});
    return out;
}

TEST(KnownReadAhead, RequestsThePlacesAheadOfTheReadsAsTheyPassThem) {
    KnownReadAhead ahead;
    FakeStorage storage;
    const auto places = framePlaces(200);
    ahead.start(std::make_unique<ListedPlaces>(places));
    std::size_t requestedBefore = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::uint64_t pos = places[i].begin;
        if (ahead.wants(pos)) ahead.onRead(pos, false, storage);
        // Every place the reads get to was requested before, and never more
        // than kAhead places ahead of them.
        ASSERT_GT(storage.requests.size(), i) << "place " << i;
        EXPECT_LE(storage.requests.size(), i + KnownReadAhead::kAhead + 1);
        EXPECT_GE(storage.requests.size(), requestedBefore);
        requestedBefore = storage.requests.size();
    }
    ASSERT_EQ(storage.requests.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(storage.requests[i].begin, places[i].begin);
        EXPECT_EQ(storage.requests[i].end, places[i].end);
    }
    // A question of residency for each lot, not for each place.
    EXPECT_LE(storage.residencyQuestions, 2 * places.size() / KnownReadAhead::kAhead + 1);
}

TEST(KnownReadAhead, RequestsNothingWhereItNeedNot) {
    struct Case {
        const char* what;
        bool streaming;
        bool cached;
        std::vector<std::uint64_t> reads;
        std::size_t requests;  // at most
    };
    const Case cases[] = {
        {"the reads stream: the kernel reads ahead", true, false, {60000, 160000, 260000}, 0},
        {"the pages ahead are in memory", false, true, {60000, 160000, 260000}, 0},
        {"the places behind a read far ahead are passed", false, false, {60000, 19000000000ull, 19000100000ull}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KnownReadAhead ahead;
        FakeStorage storage;
        if (c.cached) {
            for (std::uint64_t p = 0; p < 200 * 100000 / 4096 + 1; ++p) storage.resident.insert(p);
        }
        ahead.start(std::make_unique<ListedPlaces>(framePlaces(200)));
        for (const std::uint64_t pos : c.reads) {
            if (ahead.wants(pos)) ahead.onRead(pos, c.streaming, storage);
        }
        EXPECT_LE(storage.requests.size(), c.requests);
        if (!c.cached && !c.streaming) EXPECT_FALSE(ahead.leads());  // every place lies behind the reads
    }
}

TEST(KnownReadAhead, OneLookFarAheadLeavesThePlacesAsTheyAre) {
    KnownReadAhead ahead;
    FakeStorage storage;
    ahead.start(std::make_unique<ListedPlaces>(framePlaces(200)));
    ahead.onRead(60000, false, storage);
    const std::size_t requested = storage.requests.size();
    ahead.onRead(15000000000ull, false, storage);  // a look at a segment header far ahead
    EXPECT_TRUE(ahead.leads());
    for (std::uint64_t pos = 160000; pos < 200 * 100000; pos += 100000) {
        if (ahead.wants(pos)) ahead.onRead(pos, false, storage);
    }
    EXPECT_GT(storage.requests.size(), requested);
    EXPECT_EQ(storage.requests.size(), 200u);
}

[[nodiscard]] storage::KnownReads::Read readOf(const Bytes& file) {
    return [&file](std::uint64_t pos, void* dst, std::size_t n) -> std::size_t {
        if (pos >= file.size()) return 0;
        const std::size_t got = std::min<std::size_t>(n, file.size() - std::size_t(pos));
        std::memcpy(dst, file.data() + pos, got);
        return got;
    };
}

// Whether the places cover what the scan reads of each chunk: its header and
// first data byte, and the byte in front of the next chunk.
[[nodiscard]] bool coverChunk(const std::vector<ByteRange>& places, std::uint64_t pos, std::uint32_t size) {
    const auto covered = [&](std::uint64_t at) {
        for (const ByteRange& r : places) {
            if (r.begin <= at && at < r.end) return true;
        }
        return false;
    };
    return covered(pos) && covered(pos + 8) && covered(pos + 8 + size + (size & 1) - 1);
}

// The places an idx1 gives, with its offsets from "movi" or from the start
// of the file; an index whose entries name no chunk gives none.
TEST(Idx1Reads, ThePlacesAreThoseOfEveryChunkTheIndexListsFromEitherBase) {
    struct Case {
        const char* what;
        bool fromFileStart;
        bool pointsNowhere;
    };
    const Case cases[] = {
        {"offsets from movi", false, false},
        {"offsets from the start of the file", true, false},
        {"offsets that name no chunk", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AviParts parts;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;  // offset from movi, size
        for (int i = 0; i < 10; ++i) {
            for (const std::uint32_t size : {20001u, 300u}) {
                chunks.emplace_back(std::uint32_t(4 + parts.moviChunks.size()), size);
                append(parts.moviChunks, chunk(size > 1000 ? "00dc" : "01wb", filled(size, 0)));
            }
        }
        const std::uint32_t movi = offsetsOf(parts).moviStart;
        Bytes idx1;
        for (const auto& [offset, size] : chunks) {
            const std::uint32_t at = c.pointsNowhere ? offset + 2 : c.fromFileStart ? movi + offset : offset;
            append(idx1, cat({fourcc(size > 1000 ? "00dc" : "01wb"), le32(0x10), le32(at), le32(size)}));
        }
        parts.tail = chunk("idx1", idx1);
        const Bytes file = buildAvi(parts);
        auto source = avi::idx1Reads(movi + readLE32At(file, offsetsOf(parts).moviSizeOffset), movi);
        std::vector<ByteRange> places;
        while (auto r = source->next(readOf(file))) places.push_back(*r);
        if (c.pointsNowhere) {
            EXPECT_TRUE(places.empty());
            continue;
        }
        for (const auto& [offset, size] : chunks) EXPECT_TRUE(coverChunk(places, movi + offset, size)) << offset;
    }
}

// The places the standard indexes give cover the header and first data byte
// of every chunk and the byte in front of the next one, in file order.
TEST(StdIndexReads, ThePlacesAreThoseOfEveryChunkTheIndexesListInFileOrder) {
    OdmlParts parts;
    parts.segments = 3;
    parts.framesPerSegment = 40;
    OdmlFileLayout layout;
    Bytes file = buildOdml(parts, &layout);
    const storage::KnownReads::Read read = readOf(file);
    const auto placesOf = [&](const OdmlFileLayout& l) {
        std::vector<std::vector<std::uint64_t>> positions(2);
        for (const OdmlSegmentAt& seg : l.segments) {
            for (std::size_t s = 0; s < seg.stdIndexPos.size(); ++s) positions[s].push_back(seg.stdIndexPos[s]);
        }
        auto places = avi::stdIndexReads(positions);
        std::vector<ByteRange> out;
        while (auto r = places->next(read)) out.push_back(*r);
        return out;
    };
    const std::vector<ByteRange> places = placesOf(layout);
    for (std::size_t i = 1; i < places.size(); ++i) EXPECT_LE(places[i - 1].end, places[i].end) << i;
    ASSERT_EQ(layout.chunks.size(), 3u * 40u * 2u);
    for (const OdmlChunk& c : layout.chunks) EXPECT_TRUE(coverChunk(places, c.pos, c.size)) << c.pos;

    // Reads that moved on pass the places behind them without a walk over
    // the entries: the next place is the first chunk that ends behind.
    for (const std::size_t k : {std::size_t(1), std::size_t(2), std::size_t(79), std::size_t(80), std::size_t(201)}) {
        SCOPED_TRACE(k);
        std::vector<std::vector<std::uint64_t>> positions(2);
        for (const OdmlSegmentAt& seg : layout.segments) {
            for (std::size_t s = 0; s < seg.stdIndexPos.size(); ++s) positions[s].push_back(seg.stdIndexPos[s]);
        }
        auto source = avi::stdIndexReads(positions);
        (void)source->next(read);  // the first chunk's place
        source->skipTo(layout.chunks[k].pos, read);
        const auto r = source->next(read);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->begin, layout.chunks[k].pos);
    }

    // A standard index that is none ends its stream's places there; the
    // other stream's go on.
    const std::uint64_t broken = layout.segments[1].stdIndexPos[0];
    file[std::size_t(broken) + 8 + 3] = 0;  // bIndexType: an index of indexes
    std::size_t video = 0;
    std::size_t audio = 0;
    for (const ByteRange& r : placesOf(layout)) {
        for (const OdmlChunk& c : layout.chunks) {
            if (c.pos != r.begin) continue;
            (c.stream == 0 ? video : audio) += 1;
        }
    }
    EXPECT_EQ(video, 40u);
    EXPECT_EQ(audio, 120u);
}

}  // namespace
}  // namespace quorvel::test
