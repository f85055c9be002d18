#include <gtest/gtest.h>

#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::cli {
namespace {

using namespace quorvel::test;

struct Result {
    int status;
    std::string out;
};

Result cli(const std::string& args) {
    Result r;
    r.out = commandOutput(std::string(QUORVEL_CLI_PATH) + " " + args + " 2>/dev/null", &r.status);
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Video and audio of a format without silent frames here (its silence is zero
// bytes), each chunk in the old index; the second pair of chunks
// zeroed: a stretch of 34 bytes between two chunks.
Bytes damagedPair() {
    AviParts p;
    p.streams = {{"vids", "none", 1, 25, 3, 0}, {"auds", "", 2, 16000, 0, 2}};
    std::vector<Bytes> chunks;
    Bytes index;
    std::uint32_t offset = 4;
    for (int k = 0; k < 3; ++k) {
        for (const char* id : {"00dc", "01wb"}) {
            const Bytes c = chunk(id, Bytes(id[2] == 'd' ? 10 : 8, 0x11));
            append(index, cat({fourcc(id), le32(0x10), le32(offset), le32(std::uint32_t(c.size() - 8))}));
            offset += std::uint32_t(c.size());
            append(p.moviChunks, c);
        }
    }
    p.tail = chunk("idx1", index);
    Bytes file = buildAvi(p);
    const std::uint32_t movi = offsetsOf(p).moviStart;
    std::fill_n(file.begin() + movi + 4 + 34, 34, 0);
    return file;
}

TEST(CliKeepSync, GoesWithFixAndCheckOnly) {
    TempDir dir;
    for (const char* bad : {"inspect --keep-sync x.avi", "undo --keep-sync x.avi"}) EXPECT_EQ(cli(bad).status, 2) << bad;
    EXPECT_TRUE(has(cli("--help").out, "--keep-sync"));
}

// check --keep-sync tells per stretch what the repair would fill, in lines and
// in JSON; fix --keep-sync reports the same; afterwards check finds the file
// healthy, and the plain check's JSON has no keepSync member.
TEST(CliKeepSync, CheckAndFixReportEachStretch) {
    TempDir dir;
    writeFile("a.avi", damagedPair());
    const Result check = cli("check --keep-sync a.avi");
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(has(check.out, "Would keep in sync: Kept in sync at ")) << check.out;
    EXPECT_TRUE(has(check.out, "what they held read from the old index; stream 0 lost 1 chunks (10 bytes), filled "
                               "with 1 empty video frames; stream 1 lost 1 chunks (8 bytes), filled with 1 chunks of "
                               "zero bytes (8 bytes)\n"))
        << check.out;
    const std::string stretch = "\"keepSync\":{\"stretches\":[{\"offset\":";
    const std::string streams =
        "\"bytes\":34,\"source\":\"old index\",\"sizeFixes\":[],\"streams\":[{\"stream\":0,\"lostChunks\":1,"
        "\"lostBytes\":10,\"recoveredChunks\":0,\"filledChunks\":1,\"filledBytes\":0,\"unfilledChunks\":0,"
        "\"fill\":\"empty video frames\"},{\"stream\":1,\"lostChunks\":1,\"lostBytes\":8,\"recoveredChunks\":0,"
        "\"filledChunks\":1,\"filledBytes\":8,\"unfilledChunks\":0,\"fill\":\"zero bytes\"}]}]}";
    const Result json = cli("check --json --keep-sync a.avi");
    EXPECT_TRUE(has(json.out, stretch) && has(json.out, streams)) << json.out;
    EXPECT_FALSE(has(cli("check --json a.avi").out, "keepSync"));

    const Result fix = cli("fix --json --keep-sync a.avi");
    EXPECT_EQ(fix.status, 0);
    EXPECT_TRUE(has(fix.out, "\"outcome\":\"fixed\"") && has(fix.out, stretch) && has(fix.out, streams)) << fix.out;
    const Result after = cli("check --keep-sync a.avi");
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_TRUE(has(after.out, "Would keep in sync: no stretch of invalid data lies between two chunks\nVerdict: healthy\n"))
        << after.out;
}

}  // namespace
}  // namespace quorvel::cli
