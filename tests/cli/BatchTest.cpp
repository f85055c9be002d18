// quorvel-cli over a folder of real clips, each damaged in its own way, and
// over many small files side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "JsonParse.h"
#include "cli/JsonSchema.h"
#include "rebuild/state/LogLines.h"
#include "storage/PosixFile.h"
#include "support/AviBuilder.h"
#include "support/Ffmpeg.h"
#include "support/TempDir.h"

namespace quorvel::cli {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs quorvel-cli; as root, as the user nobody, so that file rights hold.
Result cli(const std::string& args) {
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    Result r;
    r.out = commandOutput(user + shellQuote(QUORVEL_CLI_PATH) + " " + args + " 2>stderr.txt", &r.status);
    r.err = text(readFile("stderr.txt"));
    fs::remove("stderr.txt");
    return r;
}

std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every member the schema lists for the kind, but those that are there only
// at times ("...Bytes" for names that are not UTF-8, OpenDML's super indexes,
// keepSync with --keep-sync).
void expectAllMembers(const JsonNode& object, const std::string& kind, const std::string& row) {
    for (const JsonMemberDoc& m : jsonMembers()) {
        const std::string name = m.member;
        if (m.kind != kind || name.ends_with("Bytes") || name == "superIndexes" || name == "keepSync") continue;
        EXPECT_NE(object.find(name), nullptr) << row << ": no member " << kind << "." << name;
    }
    ASSERT_GE(object.members.size(), 3u) << row;
    EXPECT_EQ(object.members[0].first, "file") << row;
    EXPECT_EQ(object.members[1].first, "error") << row;
    EXPECT_EQ(object.members[2].first, "schema") << row;
}

struct Card {
    Bytes healthy, cut, garbage, lostHeader, png;
};

Card makeCard() {
    Card c;
    ClipSettings oneSecond;
    oneSecond.seconds = 1;
    EXPECT_TRUE(makeClip("clip.avi", oneSecond));
    // A file the repair has made is healthy by its promises.
    EXPECT_EQ(runCommand(shellQuote(QUORVEL_CLI_PATH) + " fix --no-undo clip.avi >/dev/null 2>&1"), 0);
    c.healthy = readFile("clip.avi");
    fs::remove("clip.avi");
    const RiffLayout layout = readRiffLayout(c.healthy);
    c.cut = c.healthy;
    c.cut.resize(c.healthy.size() * 2 / 3);
    c.garbage = c.healthy;
    // Over the first chunks' headers: the scan skips it as invalid data.
    std::fill(c.garbage.begin() + layout.moviStart + 4, c.garbage.begin() + layout.moviStart + 604, 0xAB);
    c.lostHeader = c.healthy;
    std::fill(c.lostHeader.begin(), c.lostHeader.begin() + layout.moviStart - 8, 0);
    c.png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    return c;
}

// The folder "card": every file writable by the user the command runs as,
// but the read-only one.
void writeCard(const Card& c) {
    fs::remove_all("card");
    fs::create_directory("card");
    writeFile("card/a_healthy.avi", c.healthy);
    writeFile("card/b_cut.avi", c.cut);
    writeFile("card/c_garbage.AVI", c.garbage);
    writeFile("card/d_lost_header.avi", c.lostHeader);
    writeFile("card/e_not_avi.avi", c.png);
    writeFile("card/g_read_only.avi", c.cut);
    writeFile("card/h_locked.avi", c.cut);
    writeFile("card/notes.txt", Bytes(10, 'x'));  // not an AVI name: not taken
    for (const auto& e : fs::directory_iterator("card")) fs::permissions(e.path(), fs::perms(0666));
    fs::permissions("card/g_read_only.avi", fs::perms(0444));
    fs::permissions("card", fs::perms(0777));
    fs::permissions(".", fs::perms(0777));
}

struct Row {
    const char* file;
    int fixStatus;
    int checkStatus;
    const char* outcome;   // JSON outcome of fix
    const char* cause;     // JSON cause of fix, nullptr for none
    std::string line;      // a part of the line the file ends with on stderr
    bool changed;          // fix changed the file
    bool undoKept;
};

TEST(Batch, AFolderOfClipsEachToldWhatHappened) {
    if (!haveFfmpeg()) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    const Card card = makeCard();
    const std::vector<Row> rows = {
        {"card/a_healthy.avi", 0, 0, "fixed", nullptr, "card/a_healthy.avi: already healthy; nothing changed", false,
         false},
        {"card/b_cut.avi", 0, 1, "fixed", nullptr, "card/b_cut.avi: repaired: the header counted 25 video frames", true,
         true},
        {"card/c_garbage.AVI", 0, 1, "fixed", nullptr, "invalid data in 1 place (", true, true},
        {"card/d_lost_header.avi", 1, 1, "not-rebuilt", "header-not-rebuilt",
         "quorvel-cli: card/d_lost_header.avi: the header is lost and is not rebuilt:", false, false},
        {"card/e_not_avi.avi", 3, 3, "not-avi-video", "not-avi",
         "quorvel-cli: card/e_not_avi.avi: not an AVI file with video (a PNG picture); it is left untouched", false,
         false},
        {"card/f_missing.avi", 4, 4, "not-avi-video", "missing",
         "quorvel-cli: card/f_missing.avi: cannot open: No such file or directory; check the name", false, false},
        {"card/g_read_only.avi", 1, 1, "failed", "read-only", "repair into a new file with --output NEW.avi", false,
         false},
        {"card/h_locked.avi", 5, 5, "in-use", "in-use",
         std::string("quorvel-cli: card/h_locked.avi: ") + rebuild::kLineFileInUse, false, false},
    };
    const auto holdLocked = [] {
        return storage::openFile("card/h_locked.avi",
                                 {.access = storage::FileAccess::ReadWrite, .lock = storage::FileLock::Exclusive});
    };

    // Each file on its own, as JSON.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        writeCard(card);
        const Bytes before = fs::exists(row.file) ? readFile(row.file) : Bytes{};
        struct stat statBefore {};
        (void)::stat(row.file, &statBefore);
        const storage::OpenedFile held = holdLocked();
        ASSERT_TRUE(held.fd);
        EXPECT_EQ(cli(std::string("check ") + row.file).status, row.checkStatus);
        const Result r = cli(std::string("fix --json ") + row.file);
        EXPECT_EQ(r.status, row.fixStatus) << r.out << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        const std::optional<JsonNode> json = parseJson(lines[0]);
        ASSERT_TRUE(json) << lines[0];
        expectAllMembers(*json, "fix", row.file);
        EXPECT_EQ(json->at("file").text, row.file);
        EXPECT_EQ(json->at("outcome").text, row.outcome);
        EXPECT_EQ(json->at("cause").isNull(), row.cause == nullptr);
        if (row.cause) {
            EXPECT_EQ(json->at("cause").text, row.cause);
        }
        EXPECT_EQ(json->at("error").isNull(), row.fixStatus == 0) << lines[0];
        // The result line; a failure's says on stdout what stderr says.
        const std::string prefix = "quorvel-cli: " + std::string(row.file) + ": ";
        const std::string said = row.line.starts_with(prefix) ? row.line.substr(prefix.size()) : row.line;
        EXPECT_NE(json->at("result").text.find(said), std::string::npos) << json->at("result").text;
        if (row.fixStatus != 0) {
            EXPECT_NE(r.err, "") << "every failure on stderr too";
            EXPECT_NE(r.err.find(json->at("error").text), std::string::npos) << r.err;
        }
        if (!before.empty()) {
            EXPECT_EQ(readFile(row.file) != before, row.changed);
            struct stat statAfter {};
            ASSERT_EQ(::stat(row.file, &statAfter), 0);
            if (!row.changed && !row.undoKept) {
                EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec) << "no write, not even of nothing";
                EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
            }
        }
        EXPECT_EQ(fs::exists(std::string(row.file) + ".undo"), row.undoKept);
        EXPECT_EQ(json->at("undoFile").isNull(), !row.undoKept);
        EXPECT_FALSE(fs::exists("~temp.idx"));
    }

    // All of them in one batch: a block per file, the line each ends with,
    // the tally, and a status that keeps the failures visible.
    writeCard(card);
    const storage::OpenedFile held = holdLocked();
    ASSERT_TRUE(held.fd);
    const Result batch = cli("fix card card/f_missing.avi");
    EXPECT_EQ(batch.status, 1) << "the first failure in name order: " << batch.err;
    std::vector<std::string> headers;
    for (const std::string& l : linesOf(batch.out)) {
        if (l.starts_with("==> ")) headers.push_back(l);
    }
    // The folder's files in name order, then the name given after it.
    std::vector<Row> inOrder = rows;
    std::stable_partition(inOrder.begin(), inOrder.end(),
                          [](const Row& r) { return std::string(r.file) != "card/f_missing.avi"; });
    std::vector<std::string> expectedHeaders;
    for (const Row& row : inOrder) expectedHeaders.push_back("==> " + std::string(row.file) + " <==");
    EXPECT_EQ(headers, expectedHeaders);
    std::size_t at = 0;
    for (const Row& row : inOrder) {
        const std::size_t found = batch.err.find(row.line, at);
        EXPECT_NE(found, std::string::npos) << row.file << " in order in\n" << batch.err;
        if (found != std::string::npos) at = found;
    }
    EXPECT_TRUE(batch.err.ends_with("8 files: 1 healthy, 2 repaired, 4 failed, 1 not AVI\n")) << batch.err;
    const std::vector<std::string> expectedEntries = {
        "a_healthy.avi",     "b_cut.avi",     "b_cut.avi.undo",  "c_garbage.AVI", "c_garbage.AVI.undo",
        "d_lost_header.avi", "e_not_avi.avi", "g_read_only.avi", "h_locked.avi",  "notes.txt"};
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator("card")) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expectedEntries);
    EXPECT_EQ(readFile("card/e_not_avi.avi"), card.png);
    EXPECT_EQ(readFile("card/g_read_only.avi"), card.cut);
    EXPECT_EQ(readFile("card/h_locked.avi"), card.cut);
    EXPECT_EQ(readFile("card/d_lost_header.avi"), card.lostHeader);
}

// A failed --output leaves nothing at NEW.avi, and FILE as it was.
TEST(Batch, AFailedOutputLeavesNoFileBehind) {
    if (!haveFfmpeg()) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    AviParts p;
    p.streams = {{"vids", "none", 1, 25, 6300, 0}};
    p.moviChunks = cat({chunk("00dc", {1, 2, 3}), chunk("00dc", {4, 5})});
    // Passes the inspection; no movi list, so the repair of the copy fails.
    Bytes noMovi = buildAvi(p);
    noMovi.resize(std::size_t(offsetsOf(p).moviSizeOffset - 4));
    writeFile("in.avi", noMovi);
    fs::permissions(".", fs::perms(0777));
    const Result r = cli("fix --json --output new.avi in.avi");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const std::optional<JsonNode> json = parseJson(linesOf(r.out).at(0));
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ(json->at("cause").text, "cannot-repair");
    EXPECT_EQ(json->at("output").text, "new.avi");
    EXPECT_EQ(readFile("in.avi"), noMovi);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.avi"});
}

// A current folder that takes no temporary index: the repair makes it
// beside the file, and says so; nothing is left in either folder.
TEST(Batch, ATemporaryIndexOutsideTheCurrentFolderIsTold) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    TempDir dir;
    AviParts p;
    p.streams = {{"vids", "none", 1, 25, 6300, 0}};
    p.moviChunks = cat({chunk("00dc", {1, 2, 3}), chunk("00dc", {4, 5})});
    fs::create_directory("card");
    writeFile("card/x.avi", buildAvi(p));
    fs::permissions("card", fs::perms(0777));
    fs::permissions("card/x.avi", fs::perms(0666));
    fs::permissions(".", fs::perms(0755));  // not the user nobody's to write
    const Result r = cli("fix --json card/x.avi");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::optional<JsonNode> json = parseJson(linesOf(r.out).at(0));
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ(json->at("tempFolder").text, "card");
    EXPECT_NE(json->at("result").text.find("; the temporary index went to card (the current folder took none)"),
              std::string::npos)
        << json->at("result").text;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"card"}));
    std::vector<std::string> inCard;
    for (const auto& e : fs::directory_iterator("card")) inCard.push_back(e.path().filename().string());
    std::sort(inCard.begin(), inCard.end());
    EXPECT_EQ(inCard, (std::vector<std::string>{"x.avi", "x.avi.undo"}));
}

// -j 8 over many small files: the same files afterwards and the same lines,
// a whole block per file in name order, as -j 1.
TEST(Batch, ParallelRunsGiveTheSameFilesAndLines) {
    TempDir dir;
    AviParts damaged;
    damaged.streams = {{"vids", "none", 1, 25, 6300, 0}};
    damaged.moviChunks = cat({chunk("00dc", {1, 2, 3}), chunk("ZZZZ", {9, 9}), chunk("00dc", {4, 5})});
    const Bytes file = buildAvi(damaged);
    for (const char* run : {"one", "eight"}) {
        fs::create_directories(std::string(run) + "/card/sub");
        for (int i = 0; i < 200; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s/card/%s%03d.avi", run, i % 10 == 3 ? "sub/" : "", i);
            writeFile(name, i % 17 == 5 ? Bytes(30, 'x') : file);
        }
        fs::permissions(run, fs::perms(0777));
        fs::permissions(std::string(run) + "/card", fs::perms(0777));
        fs::permissions(std::string(run) + "/card/sub", fs::perms(0777));
        for (const auto& e : fs::recursive_directory_iterator(std::string(run) + "/card")) {
            if (e.is_regular_file()) fs::permissions(e.path(), fs::perms(0666));
        }
    }
    const auto inFolder = [](const char* run, const std::string& args) {
        std::filesystem::current_path(run);
        Result r = cli(args);
        std::filesystem::current_path("..");
        return r;
    };
    for (const char* command : {"check -r", "fix -r", "check -r --json", "undo -r"}) {
        SCOPED_TRACE(command);
        const Result one = inFolder("one", std::string(command) + " -j 1 card");
        const Result eight = inFolder("eight", std::string(command) + " -j 8 card");
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(one.out, eight.out);
        EXPECT_EQ(one.err, eight.err);
        EXPECT_GE(linesOf(one.out).size(), 200u) << one.out.substr(0, 500);
        if (std::string(command) == "undo -r") {
            // The folder's files that were never repaired are no failure of the undo.
            EXPECT_EQ(one.status, 0);
            EXPECT_EQ(one.err, "200 files: 188 restored, 12 without undo file, 0 failed\n");
        }
        for (int i = 0; i < 200; i += 13) {
            char name[64];
            std::snprintf(name, sizeof name, "card/%s%03d.avi", i % 10 == 3 ? "sub/" : "", i);
            EXPECT_EQ(readFile(std::string("one/") + name), readFile(std::string("eight/") + name)) << name;
            EXPECT_EQ(fs::exists(std::string("one/") + name + ".undo"), fs::exists(std::string("eight/") + name + ".undo"));
        }
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"eight", "one"}));
}

}  // namespace
}  // namespace quorvel::cli
