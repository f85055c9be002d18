#include <gtest/gtest.h>

#include "avi/AviLayout.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::cli {
namespace {

using namespace quorvel::test;

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result cli(const std::string& args) {
    Result r;
    r.out = commandOutput(std::string(QUORVEL_CLI_PATH) + " " + args + " 2>stderr.txt", &r.status);
    r.err = std::string(reinterpret_cast<const char*>(readFile("stderr.txt").data()), readFile("stderr.txt").size());
    std::filesystem::remove("stderr.txt");
    return r;
}

const StreamHeaderFields kVideo{"vids", "none", 1, 25, 6300, 0};

Bytes damaged() {
    AviParts p;
    p.streams = {kVideo};
    p.moviChunks = cat({chunk("00dc", {1, 2, 3}), chunk("00dc", {4, 5})});
    return buildAvi(p);
}

TEST(Cli, UsageHelpAndVersion) {
    TempDir dir;
    const Result help = cli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: quorvel-cli inspect"), std::string::npos);
    const Result version = cli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvel-cli 1.1b1\n");
    for (const char* bad : {"", "frobnicate x.avi", "inspect", "fix", "inspect --bogus x.avi", "undo --json x.avi",
                            "check", "undo", "inspect --no-undo x.avi", "check --no-undo x.avi"}) {
        const Result r = cli(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(r.out.empty()) << bad;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << bad;
    }
}

TEST(Cli, InspectPrintsThePanelTexts) {
    TempDir dir;
    writeFile("clip.avi", damaged());
    writeFile("-dash.txt", Bytes(20, 'x'));  // any name is inspected, whatever it ends in
    const Result one = cli("inspect clip.avi");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "File Format: AVI File\nVideo Length: 0:4:12\n");
    EXPECT_TRUE(one.err.empty());

    const Result many = cli("inspect clip.avi -- -dash.txt missing.avi");
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.out,
              "==> clip.avi <==\nFile Format: AVI File\nVideo Length: 0:4:12\n"
              "==> -dash.txt <==\nFile Format: Unknow\nVideo Length: 0:0:0\n"
              "==> missing.avi <==\nFile Format: Unknow\nVideo Length: 0:0:0\n");
    EXPECT_NE(many.err.find("missing.avi: cannot open: No such file or directory"), std::string::npos) << many.err;
    EXPECT_EQ(many.err.find("dash"), std::string::npos) << "a file that opens gets no stderr line";
}

TEST(Cli, InspectJson) {
    TempDir dir;
    writeFile("clip \"1\".avi", damaged());
    const Result r = cli("inspect --json 'clip \"1\".avi' missing.avi");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\"file\":\"clip \\\"1\\\".avi\",\"outcome\":\"video-found\",\"format\":\"AVI File\","
              "\"length\":\"0:4:12\",\"videoScale\":1,\"videoRate\":25}\n"
              "{\"file\":\"missing.avi\",\"outcome\":\"cannot-open\",\"format\":\"Unknow\","
              "\"length\":\"0:0:0\",\"videoScale\":null,\"videoRate\":null}\n");
}

TEST(Cli, FixRepairsAndReportsEachFile) {
    TempDir dir;
    writeFile("a.avi", damaged());
    const Bytes notAvi(100, 'x');
    writeFile("b.avi", notAvi);

    const Result one = cli("fix a.avi");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "Beging to fixed,please wait...\nFixed OK\n");
    EXPECT_TRUE(one.err.empty()) << "no progress bar when stderr is not a terminal";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", "a.avi.undo", "b.avi"}));

    const Result many = cli("fix b.avi a.avi");
    EXPECT_EQ(many.status, 3);
    EXPECT_EQ(many.out,
              "==> b.avi <==\nFile Format: Unknow\nVideo Length: 0:0:0\n"
              "==> a.avi <==\nBeging to fixed,please wait...\nFixed OK\n");
    EXPECT_EQ(readFile("b.avi"), notAvi);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", "a.avi.undo", "b.avi"}));
}

TEST(Cli, FixFailureLineExitsOne) {
    TempDir dir;
    // Passes the inspection, but no chunk behind the header list begins with "movi".
    Bytes noMovi = damaged();
    noMovi.resize(std::size_t(offsetsOf(AviParts{.streams = {kVideo}}).moviSizeOffset - 4));
    writeFile("n.avi", noMovi);
    const Result r = cli("fix n.avi");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Beging to fixed,please wait...\nCan not find movi list\n");
    EXPECT_EQ(readFile("n.avi"), noMovi);
}

TEST(Cli, InterruptLeavesTheFileAsItWas) {
    TempDir dir;
    AviParts p;
    p.streams = {kVideo};
    // Enough chunks that the run lasts well past the signal.
    const Bytes tiny = chunk("00dc", {});
    p.moviChunks.reserve(tiny.size() * 4'000'000);
    for (int i = 0; i < 4'000'000; ++i) append(p.moviChunks, tiny);
    const Bytes before = buildAvi(p);
    writeFile("long.avi", before);
    // The signal goes out once the scan has begun.
    const Result r = cli("fix long.avi >out.txt & pid=$!; "
                         "until grep -q Beging out.txt 2>/dev/null; do sleep 0.001; done; "
                         "kill -INT $pid; wait $pid; s=$?; cat out.txt; rm out.txt; exit $s");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, "Beging to fixed,please wait...\nUsage interrupt the operation\n");
    EXPECT_TRUE(readFile("long.avi") == before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.avi"});
}

}  // namespace
}  // namespace quorvel::cli
