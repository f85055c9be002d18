/*
 * Lays out a small two-stream header model into a given number of bytes and checks the result down
 * to single offsets. The sizes the tests expect are added up by hand from the same model, so a
 * change to it has to be carried into those sums. One test varies the space around the exact fit,
 * one parses the bytes back and compares them with the model, and one checks the whole head of a
 * file, from RIFF to the movi list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "avi/AviLayout.h"
#include "header/HeaderLayout.h"
#include "header/HeaderParse.h"

namespace quorvel::header {
namespace {

using namespace quorvel::avi;

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) { return loadLE32(&b[at]); }

// `id` must have at least four characters, as exactly four are copied. `optional` marks a chunk
// that the layout may drop when space is short.
ExtraChunk extra(const char* id, std::size_t size, bool optional) {
    ExtraChunk c;
    std::memcpy(c.id.data(), id, 4);
    c.data.assign(size, 0x5A);
    c.optional = optional;
    return c;
}

// A video and an audio stream; the audio strf has an odd size (a pad byte).
HeaderModel twoStreams() {
    HeaderModel m;
    m.avih.setDwTotalFrames(375);
    StreamPart v;
    v.strh.setType("vids");
    v.strh.setField(AVIStreamHeader::kDwRate, 25);
    v.strf.assign(BITMAPINFOHEADER::kSize, 1);
    v.extras.push_back(extra("vprp", 68, true));
    StreamPart a;
    a.strh.setType("auds");
    // 19 bytes take 20 in the file, but the chunk's size field has to keep 19 for the model to
    // read back unchanged.
    a.strf.assign(19, 2);
    m.streams = {v, a};
    return m;
}

// hdrl: 12 + avih 64 + video strl (12 + 64 + 48 + vprp 76) + audio strl (12 + 64 + 8 + 20)
constexpr std::uint64_t kFull = 12 + 64 + (12 + 64 + 48 + 76) + (12 + 64 + 28);
// 380 - 76 = 304, the least this model can be laid out in, as vprp is its only optional chunk.
constexpr std::uint64_t kWithoutVprp = kFull - 76;

TEST(HeaderLayout, FillsTheSpaceExactlyOrSaysWhatItNeeds) {
    struct Case {
        const char* name;
        std::uint64_t space;
        LayoutFit fit;
        std::size_t leftOut;
        std::uint32_t junkData;  // the JUNK behind hdrl, when there is one
    };
    // A JUNK chunk needs 8 bytes for its id and size, so a rest of 1 to 7 bytes cannot be filled.
    // With 4 bytes over, vprp goes instead: 384 - 304 - 8 leaves JUNK with 72 bytes of data. With
    // 1000 over, it has 992.
    const Case cases[] = {
        {"exactly the header list", kFull, LayoutFit::Fits, 0, 0xFFFFFFFF},
        {"an empty JUNK behind it", kFull + 8, LayoutFit::Fits, 0, 0},
        {"plenty of room", kFull + 1000, LayoutFit::Fits, 0, 992},
        {"a rest too small for JUNK: vprp left out", kFull + 4, LayoutFit::Fits, 1, 72},
        {"exactly the header without vprp", kWithoutVprp, LayoutFit::Fits, 1, 0xFFFFFFFF},
        {"too small even without vprp", kWithoutVprp - 2, LayoutFit::TooSmall, 0, 0},
        {"nothing", 0, LayoutFit::TooSmall, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaidOut out = layOut(twoStreams(), c.space);
        ASSERT_EQ(out.fit, c.fit);
        if (c.fit == LayoutFit::TooSmall) {
            EXPECT_TRUE(out.bytes.empty());
            // The size asked for is the one without optional chunks, whatever space was offered.
            EXPECT_EQ(out.needed, kWithoutVprp);
            continue;
        }
        ASSERT_EQ(out.bytes.size(), c.space);
        EXPECT_EQ(out.leftOut, c.leftOut);
        EXPECT_EQ(std::memcmp(out.bytes.data(), "LIST", 4), 0);
        // The list's size field does not count its own id and size, hence the 8.
        const std::uint64_t hdrlEnd = 8 + std::uint64_t(le32(out.bytes, 4));
        if (c.junkData == 0xFFFFFFFF) {
            EXPECT_EQ(hdrlEnd, c.space);
        } else {
            ASSERT_EQ(std::memcmp(&out.bytes[hdrlEnd], "JUNK", 4), 0);
            EXPECT_EQ(le32(out.bytes, hdrlEnd + 4), c.junkData);
            EXPECT_EQ(hdrlEnd + 8 + c.junkData, c.space);
        }
    }
}

TEST(HeaderLayout, ReadsBackAsTheModelItWasLaidOutFrom) {
    HeaderModel m = twoStreams();
    m.dmlh = std::vector<std::uint8_t>(248, 0);
    storeLE32(m.dmlh->data(), 375);
    const LaidOut out = layOut(m, 2000);
    ASSERT_EQ(out.fit, LayoutFit::Fits);
    // The size field counts the four bytes of the list type, which the parser is not given. So the
    // content starts at 12 and is 4 shorter, and the JUNK behind the list stays out.
    const ParsedHeader back = parseHeaderList(std::span(out.bytes).subspan(12, le32(out.bytes, 4) - 4));
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->avih.bytes, m.avih.bytes);
    ASSERT_EQ(back->streams.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back->streams[i].strh.bytes, m.streams[i].strh.bytes);
        EXPECT_EQ(back->streams[i].strf, m.streams[i].strf);
        EXPECT_EQ(back->streams[i].extras.size(), m.streams[i].extras.size());
    }
    ASSERT_TRUE(back->dmlh);
    EXPECT_EQ(*back->dmlh, *m.dmlh);
}

TEST(HeaderLayout, TheHeadEndsWithTheMoviListRightInFrontOfTheFirstChunk) {
    // The movi list's header takes the last 12 bytes: "LIST" at 4084, its size at 4088, "movi" at
    // 4092. The first chunk can then follow at 4096.
    const LaidOut head = layOutHead(twoStreams(), 4096, 123456, 7890);
    ASSERT_EQ(head.fit, LayoutFit::Fits);
    ASSERT_EQ(head.bytes.size(), 4096u);
    EXPECT_EQ(std::memcmp(head.bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(head.bytes, 4), 123456u);
    EXPECT_EQ(std::memcmp(&head.bytes[8], "AVI LIST", 8), 0);
    EXPECT_EQ(std::memcmp(&head.bytes[4092], "movi", 4), 0);
    EXPECT_EQ(le32(head.bytes, 4088), 7890u);
    EXPECT_EQ(std::memcmp(&head.bytes[4084], "LIST", 4), 0);

    const LaidOut small = layOutHead(twoStreams(), 100, 0, 0);
    EXPECT_EQ(small.fit, LayoutFit::TooSmall);
    // On top of the 304 bytes come 12 for the RIFF header and 12 for the movi list's, 328 in all.
    EXPECT_EQ(small.needed, kWithoutVprp + 24);
}

}  // namespace
}  // namespace quorvel::header
