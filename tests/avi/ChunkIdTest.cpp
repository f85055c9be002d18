/*
 * Checks that a zero byte ends an id's text for both is and contains.
 */
#include <gtest/gtest.h>

#include "avi/ChunkId.h"

namespace quorvel::avi {
namespace {

// Takes exactly four characters plus the terminator; a literal of another length does not compile.
ChunkId id(const char (&b)[5]) { return ChunkId::fromBytes(reinterpret_cast<const std::uint8_t*>(b)); }

TEST(ChunkId, ComparesAsTextUpToTheFirstZeroByte) {
    EXPECT_TRUE(id("LIST").is("LIST"));
    EXPECT_FALSE(id("LIS\0").is("LIST"));
    EXPECT_TRUE(id("LI\0\0").is("LI"));
    EXPECT_FALSE(id("LI\0T").is("LIST"));
    EXPECT_TRUE(id("\0abc").is(""));
    EXPECT_TRUE(id("00ix").contains("ix"));
    EXPECT_FALSE(id("i\0x0").contains("ix"));  // bytes behind a zero do not count
}

}  // namespace
}  // namespace quorvel::avi
