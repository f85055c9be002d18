/*
 * Checks that writes laid over a storage are seen by reads while the bytes underneath stay as they
 * were. A table of short writes goes straight to the overlay, whose size, reads and extents are
 * held against one expected string. A second test sends a write of more than three stream buffers
 * through a Stream that owns the overlay. Both compare the vector shared with the MemoryBackend at
 * the end, so a write that went through would show.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "storage/MemoryBackend.h"
#include "storage/OverlayBackend.h"
#include "storage/Stream.h"

namespace quorvel::storage {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Write {
    std::uint64_t pos;
    std::string bytes;
};

// Writes laid over "0123456789": what reads see, which extents are kept, and
// that the storage under the overlay stays as it was.
TEST(OverlayBackend, WritesLieOverTheStorageUnderIt) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::string seen;  // all of it, as read through the overlay
        std::vector<WrittenExtent> extents;
    };
    // Extents are position and length, joined where writes touch or overlap. In the row across two
    // earlier ones, 2-3 and 6-7 are written, then WXYZ takes 3-6: a stays at 2, d at 7, and {2, 6}
    // is left. A hole belongs to no extent: the write at 12 makes the size 14, with zeros at 10
    // and 11.
    const Case cases[] = {
        {"none", {}, "0123456789", {}},
        {"one inside", {{2, "ab"}}, "01ab456789", {{2, 2}}},
        {"one after the other join", {{2, "ab"}, {4, "cd"}}, "01abcd6789", {{2, 4}}},
        {"apart", {{1, "a"}, {8, "b"}}, "0a234567b9", {{1, 1}, {8, 1}}},
        {"over an earlier write", {{2, "abcd"}, {3, "X"}}, "01aXcd6789", {{2, 4}}},
        {"across two earlier ones and the gap", {{2, "ab"}, {6, "cd"}, {3, "WXYZ"}}, "01aWXYZd89", {{2, 6}}},
        {"behind the end, with a hole", {{12, "ab"}}, std::string("0123456789\0\0ab", 14), {{12, 2}}},
        {"in front of an earlier one", {{5, "b"}, {4, "a"}}, "0123ab6789", {{4, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = std::make_shared<Bytes>(text("0123456789"));
        Stream under(std::make_unique<MemoryBackend>(bytes));
        OverlayBackend overlay(under);
        for (const Write& w : c.writes) EXPECT_TRUE(overlay.writeAt(w.pos, w.bytes.data(), w.bytes.size())) << c.name;
        EXPECT_EQ(overlay.size(), c.seen.size()) << c.name;
        // Four bytes more than the content, so a read that does not stop at the end shows in its
        // count.
        std::string seen(c.seen.size() + 4, '?');
        EXPECT_EQ(overlay.readAt(0, seen.data(), seen.size()), c.seen.size()) << c.name;
        seen.resize(c.seen.size());
        EXPECT_EQ(seen, c.seen) << c.name;
        std::string part(3, '?');  // a read that begins inside
        EXPECT_EQ(overlay.readAt(3, part.data(), 3), 3u) << c.name;
        EXPECT_EQ(part, c.seen.substr(3, 3)) << c.name;
        EXPECT_EQ(overlay.extents(), c.extents) << c.name;
        for (const WrittenExtent& e : c.extents) {
            std::string written(e.length, '?');
            ASSERT_TRUE(overlay.readWritten(e.pos, written.data(), e.length)) << c.name;
            EXPECT_EQ(written, c.seen.substr(e.pos, e.length)) << c.name;
        }
        EXPECT_EQ(*bytes, text("0123456789")) << c.name;
    }
}

TEST(OverlayBackend, LargeWritesSpillAndAStreamOverItReadsThemBack) {
    auto bytes = std::make_shared<Bytes>(Bytes(1000, 'u'));
    Stream under(std::make_unique<MemoryBackend>(bytes));
    auto owned = std::make_unique<OverlayBackend>(under);
    // The Stream takes ownership below, so this pointer is valid only while it lives.
    OverlayBackend* overlay = owned.get();
    Stream over(std::move(owned));
    Bytes big(3 * Stream::kWriteBuffer + 5);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
    over.seek(500);
    ASSERT_TRUE(over.write(big.data(), big.size()));
    // The extents are asked of the overlay directly, so anything the stream still buffers must
    // reach it first.
    ASSERT_TRUE(over.sync());
    EXPECT_EQ(overlay->extents(), (std::vector<WrittenExtent>{{500, big.size()}}));
    Bytes back(big.size());
    over.seek(500);
    EXPECT_EQ(over.read(back.data(), back.size()), big.size());
    EXPECT_EQ(back, big);
    EXPECT_EQ(*bytes, Bytes(1000, 'u'));
}

}  // namespace
}  // namespace quorvel::storage
