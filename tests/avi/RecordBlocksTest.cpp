// Fixed-size records read a block at a time: by record number over a read at
// a position (which reads it makes, what it delivers where the file ends),
// and one after the other from a stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "storage/MemoryBackend.h"
#include "avi/OdmlLayout.h"
#include "avi/RecordBlocks.h"
#include "avi/RecordReader.h"

namespace quorvel::test {
namespace {

using avi::AVISTDINDEX_ENTRY;

constexpr std::uint64_t kStart = 100;  // where the records begin in the file

// A file of `count` standard index entries behind kStart, entry i listing offset i; `cut` bytes short.
std::vector<std::uint8_t> entryFile(std::uint32_t count, std::size_t cut = 0) {
    std::vector<std::uint8_t> bytes(kStart, 0xEE);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto e = AVISTDINDEX_ENTRY::make(i, 2 * i);
        bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
    }
    bytes.resize(bytes.size() - cut);
    return bytes;
}

// Reads at a position from bytes, noting each read as (position, size asked).
struct LoggedRead {
    const std::vector<std::uint8_t>& bytes;
    std::vector<std::pair<std::uint64_t, std::size_t>>& log;
    std::size_t operator()(std::uint64_t pos, void* dst, std::size_t n) const {
        log.emplace_back(pos, n);
        const std::size_t got = pos >= bytes.size() ? 0 : std::min<std::size_t>(n, bytes.size() - pos);
        std::copy_n(bytes.begin() + std::ptrdiff_t(pos), got, static_cast<std::uint8_t*>(dst));
        return got;
    }
};

using PageBlocks = avi::RecordBlocks<AVISTDINDEX_ENTRY, 4096>;  // 512 entries a block

TEST(RecordBlocks, ReadsABlockFromTheAskedRecordOnlyWhenItIsNotHeld) {
    const auto bytes = entryFile(1200);
    std::vector<std::pair<std::uint64_t, std::size_t>> log;
    const LoggedRead read{bytes, log};
    PageBlocks blocks;
    blocks.reset(kStart, 1200);
    AVISTDINDEX_ENTRY e;
    for (const std::uint64_t i : {0, 511, 5, 1000, 1199, 700, 10}) {
        ASSERT_TRUE(blocks.at(i, e, read)) << i;
        EXPECT_EQ(e.dwOffset(), i);
        EXPECT_EQ(e.dwSize(), 2 * i);
    }
    EXPECT_FALSE(blocks.at(1200, e, read));
    const std::vector<std::pair<std::uint64_t, std::size_t>> expected{
        {kStart, 4096}, {kStart + 1000 * 8, 200 * 8}, {kStart + 700 * 8, 500 * 8}, {kStart + 10 * 8, 4096}};
    EXPECT_EQ(log, expected);
}

TEST(RecordBlocks, WhereTheFileEndsTheWholeRecordsInFrontAreDeliveredAndNothingBehind) {
    const auto bytes = entryFile(600, 3);  // entry 599 is cut
    std::vector<std::pair<std::uint64_t, std::size_t>> log;
    const LoggedRead read{bytes, log};
    PageBlocks blocks;
    blocks.reset(kStart, 600);
    AVISTDINDEX_ENTRY e;
    ASSERT_TRUE(blocks.at(512, e, read));
    EXPECT_TRUE(blocks.cameShort());
    ASSERT_TRUE(blocks.at(598, e, read));
    EXPECT_EQ(e.dwOffset(), 598u);
    EXPECT_FALSE(blocks.at(599, e, read));
    EXPECT_EQ(blocks.count(), 0u);
    EXPECT_FALSE(blocks.at(3, e, read));  // the range is over: nothing more is read
    EXPECT_EQ(log.size(), 2u);
}

std::unique_ptr<storage::Stream> streamOf(std::vector<std::uint8_t> bytes) {
    return std::make_unique<storage::Stream>(
        std::make_unique<storage::MemoryBackend>(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))));
}

// Reads count entries from kStart through reader; the offsets it got.
std::vector<std::uint32_t> offsetsRead(avi::RecordReader<AVISTDINDEX_ENTRY>& reader) {
    std::vector<std::uint32_t> got;
    AVISTDINDEX_ENTRY e;
    while (reader.next(e)) got.push_back(e.dwOffset());
    return got;
}

TEST(RecordReader, DeliversTheRangeInOrderAndFailsOnlyWhereTheFileEndsBeforeIt) {
    struct Case {
        const char* name;
        std::uint32_t inFile;
        std::size_t cut;
        std::uint64_t asked;
        std::size_t delivered;
        bool failed;
    };
    const Case cases[] = {
        {"empty range", 10, 0, 0, 0, false},
        {"range of several blocks", 20000, 0, 20000, 20000, false},
        {"range ends before the file", 20000, 0, 9000, 9000, false},
        {"file ends in the second block", 9000, 0, 20000, 9000, true},
        {"file ends in a record", 9000, 5, 9000, 8999, true},
        {"file ends at the range's start", 0, 0, 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = streamOf(entryFile(c.inFile, c.cut));
        avi::RecordReader<AVISTDINDEX_ENTRY> reader(*file, kStart, c.asked);
        std::vector<std::uint32_t> inOrder(c.delivered);
        for (std::size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = std::uint32_t(i);
        EXPECT_EQ(offsetsRead(reader), inOrder);
        EXPECT_EQ(reader.failed(), c.failed);
    }
}

TEST(RecordReader, ReadersOneAfterAnotherShareTheCallersBlock) {
    auto file = streamOf(entryFile(10000));
    std::vector<std::uint8_t> block;
    for (const std::uint64_t from : {0, 9000}) {
        avi::RecordReader<AVISTDINDEX_ENTRY> reader(*file, kStart + from * 8, 1000, block);
        EXPECT_EQ(block.size(), 64u * 1024);
        const std::vector<std::uint32_t> got = offsetsRead(reader);
        ASSERT_EQ(got.size(), 1000u);
        EXPECT_EQ(got.front(), from);
        EXPECT_EQ(got.back(), from + 999);
    }
}

}  // namespace
}  // namespace quorvel::test
