// Telling a recording whose header is lost from a file that is no AVI at all.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "storage/MemoryBackend.h"
#include "header/DataSurvey.h"
#include "support/AviBuilder.h"

namespace quorvel::header {
namespace {

using test::Bytes;

// Surveys a copy of the bytes held in memory, so callers can go on using their own.
DataSurvey survey(const Bytes& bytes) {
    storage::Stream s(std::make_unique<storage::MemoryBackend>(std::make_shared<std::vector<std::uint8_t>>(bytes)));
    return surveyDataChunks(s);
}

// Only the start-of-image mark FF D8 is real, the rest is filler. `n` must be at least 2.
Bytes jpegFrame(std::size_t n) {
    Bytes b = test::filled(n, 0x11);
    b[0] = 0xFF;
    b[1] = 0xD8;
    return b;
}

// A video and an audio stream behind a movi list: 10 frames, 10 audio chunks.
Bytes recording() {
    test::AviParts parts;
    parts.streams = {test::StreamHeaderFields{}, test::StreamHeaderFields{.fccType = "auds", .fccHandler = ""}};
    // The video sizes run from 301 to 310, and odd ones get a pad byte in the file. The audio
    // chunks are all 400 bytes, which gives the total of 4000 and the common divisor of 400
    // expected below.
    for (int i = 0; i < 10; ++i) {
        test::append(parts.moviChunks, test::chunk("00dc", jpegFrame(301 + i)));
        test::append(parts.moviChunks, test::chunk("01wb", test::filled(400, 0)));
    }
    return test::buildAvi(parts);
}

// Returns where the list's "LIST" stands, so the first chunk is 12 bytes on, behind id, size and
// "movi". The search starts behind the 12 bytes of the RIFF header; 0 can thus mean "not found".
std::size_t moviListPos(const Bytes& b) {
    for (std::size_t i = 12; i + 12 <= b.size(); ++i) {
        if (std::memcmp(&b[i], "LIST", 4) == 0 && std::memcmp(&b[i + 8], "movi", 4) == 0) return i;
    }
    return 0;
}

TEST(DataSurvey, FindsTheChunksBehindAHeadThatIsGoneAndNothingInOtherFiles) {
    const Bytes avi = recording();
    const std::size_t movi = moviListPos(avi);
    ASSERT_NE(movi, 0u);
    // A fixed seed gives the same noise in each run, so a chance match cannot come and go.
    std::mt19937 random(7);
    Bytes noise(200000);
    for (auto& b : noise) b = std::uint8_t(random());

    struct Case {
        const char* name;
        Bytes file;
        bool found;
        std::size_t firstChunk;
    };
    Bytes zeroed = avi;
    // Stops right in front of the movi list, which stays readable.
    std::fill(zeroed.begin(), zeroed.begin() + std::ptrdiff_t(movi), 0);
    const Bytes carved(avi.begin() + std::ptrdiff_t(movi + 12), avi.end());
    Bytes garbageInFront = noise;
    // Chunks normally begin at even offsets; after 1001 bytes they don't, so a search in steps of
    // two would miss them.
    garbageInFront.resize(1001);
    test::append(garbageInFront, carved);
    Bytes png = test::cat({Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, noise});
    Bytes oneChunkInNoise = noise;
    // A well-formed chunk with a JPEG start, yet a single one must not be enough to call the file
    // a recording.
    const Bytes lone = test::chunk("00dc", jpegFrame(64));
    std::copy(lone.begin(), lone.end(), oneChunkInNoise.begin() + 5000);

    const Case cases[] = {
        {"head zeroed to the movi list", zeroed, true, movi + 12},
        {"carved: begins with a chunk", carved, true, 0},
        {"garbage in front of the chunks, at an odd offset", garbageInFront, true, 1001},
        {"random bytes", noise, false, 0},
        {"an image", png, false, 0},
        {"one data chunk alone in random bytes", oneChunkInNoise, false, 0},
        {"empty", Bytes{}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataSurvey d = survey(c.file);
        ASSERT_EQ(d.found, c.found);
        if (!c.found) continue;
        EXPECT_EQ(d.firstChunkPos, c.firstChunk);
        ASSERT_EQ(d.streams.size(), 2u);
        EXPECT_EQ(d.streams[0].chunks, 10u);
        EXPECT_EQ(d.streams[0].largest, 310u);
        EXPECT_EQ(d.streams[1].chunks, 10u);
        EXPECT_EQ(d.streams[1].bytes, 4000u);
        EXPECT_EQ(d.streams[1].sizeGcd, 400u);
    }
}

TEST(DataSurvey, SearchesPastInvalidDataBetweenTheChunks) {
    Bytes f = recording();
    const std::size_t movi = moviListPos(f);
    std::fill(f.begin(), f.begin() + std::ptrdiff_t(movi), 0);
    // The fifth chunk's id and size are overwritten.
    const std::size_t fifth = movi + 12 + 2 * (8 + 302) + 2 * (8 + 400);
    // Two video chunks (301 padded to 302, and 302) and two audio chunks come before it, so this
    // is the third video chunk. That is why the video count drops to 9 and the audio count stays
    // at 10.
    std::fill(f.begin() + std::ptrdiff_t(fifth), f.begin() + std::ptrdiff_t(fifth + 8), 0xEE);
    const DataSurvey d = survey(f);
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.streams[0].chunks, 9u);
    EXPECT_EQ(d.streams[1].chunks, 10u);
    EXPECT_GT(d.invalidBytes, 0u);
}

}  // namespace
}  // namespace quorvel::header
