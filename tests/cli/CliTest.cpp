/*
 * Runs the built command-line program through a shell and checks its exit status, stdout, stderr
 * and the files it leaves. Each command-line test makes a TempDir, writes AVI bytes under relative
 * names, calls cli() and compares the Result with literal texts, then often compares file contents
 * and the folder listing, so a stray or changed file fails too. Several tests run a chain in which
 * each command works on the files the one before it left, so their order matters. One test calls
 * the JSON text functions directly. The expected numbers mostly follow from the small file built
 * by damaged().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "storage/PosixFile.h"
#include "base/Version.h"
#include "cli/Json.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoRestore.h"

#include "avi/AviLayout.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::cli {
namespace {

using namespace quorvel::test;

// What one run of the program gave: the exit status and both output streams, kept apart because
// the tests check which stream a text goes to.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The arguments are pasted into a shell command line, so callers can use quotes, redirections and
// whole scripts, and must quote odd names themselves. Relative names land in the folder that
// dir.entries() lists, so a TempDir has to exist before the first call.
Result cli(const std::string& args) {
    Result r;
    // The redirection is appended after the arguments, so it belongs to the last command in them.
    // When a caller passes a script, stderr.txt holds the stderr of the script's last command and
    // not that of an earlier one.
    r.out = commandOutput(std::string(QUORVEL_CLI_PATH) + " " + args + " 2>stderr.txt", &r.status);
    // The file is read twice, once for the pointer and once for the length. Both temporary buffers
    // live to the end of the full expression, so the pointer is still valid while the string
    // copies from it.
    r.err = std::string(reinterpret_cast<const char*>(readFile("stderr.txt").data()), readFile("stderr.txt").size());
    // Removed before returning, or it would show up in the dir.entries() comparisons of the tests.
    std::filesystem::remove("stderr.txt");
    return r;
}

// Declared ahead of its definition further down because an earlier test already uses it.
std::vector<std::string> linesOf(const std::string& out);

// Scale 1, rate 25 and a recorded length of 6300 frames: 6300 * 1 / 25 = 252 seconds, which is the
// 0:4:12 seen in the expected outputs.
const StreamHeaderFields kVideo{"vids", "none", 1, 25, 6300, 0};

// A file with no index whose stream header claims 6300 frames while the movi list holds two video
// chunks of 3 and 2 bytes. Its movi size is 26: 4 for the list type, 8 + 3 + 1 pad byte for the
// first chunk and 8 + 2 for the second.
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
    EXPECT_EQ(version.out, std::string("quorvel-cli ") + quorvel::kProgramVersion + "\n");
    // Covers no command, an unknown command, a missing file name, unknown options, options of
    // another command, and option values out of range. No x.avi exists, yet the status is 2 and
    // not that of a file that fails to open: the arguments are judged first.
    for (const char* bad : {"", "frobnicate x.avi", "inspect", "fix", "inspect --bogus x.avi", "undo --bogus x.avi",
                            "check", "undo", "inspect --no-undo x.avi", "check --no-undo x.avi", "fix -j 0 x.avi",
                            "fix --log=some x.avi", "help frobnicate"}) {
        const Result r = cli(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(r.out.empty()) << bad;
        // One line that says what is wrong, and where help is.
        EXPECT_EQ(r.err.rfind("quorvel-cli: ", 0), 0u) << bad << ": " << r.err;
        // Two line breaks: one ends the error line, the other ends the hint about --help.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << bad << ": " << r.err;
        EXPECT_NE(r.err.find("\nTry 'quorvel-cli --help'"), std::string::npos) << bad << ": " << r.err;
    }
    // A command's own help, both ways of asking.
    const Result helpFix = cli("help fix");
    EXPECT_EQ(helpFix.status, 0);
    EXPECT_EQ(helpFix.out.rfind("Usage: quorvel-cli fix ", 0), 0u) << helpFix.out;
    EXPECT_EQ(helpFix.out.find("quorvel-cli inspect"), std::string::npos) << "only fix's help";
    EXPECT_EQ(cli("fix --help").out, helpFix.out);
    // Help is given even after a file name, and a.avi need not exist for it.
    EXPECT_EQ(cli("fix a.avi --help").out, helpFix.out);
    EXPECT_EQ(cli("help check").out, cli("check -h").out);
    // An option error does not depend on the options' order.
    for (const char* pair : {"fix --dry-run --output new.avi a.avi", "fix --output new.avi --dry-run a.avi",
                             "fix --output new.avi a.avi --dry-run"}) {
        // The message is compared up to its first line break, so the three orders must give the
        // very same error line.
        const Result r = cli(pair);
        EXPECT_EQ(r.status, 2) << pair;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "quorvel-cli: --output does not go with --dry-run") << pair;
    }
    // An empty folder shows that neither help nor a refused command line, --output new.avi
    // included, created a file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// A single file gives just its two lines. With several files each block gets a "==> name <=="
// heading, in the order of the arguments.
TEST(Cli, InspectPrintsThePanelTexts) {
    TempDir dir;
    writeFile("clip.avi", damaged());
    writeFile("-dash.txt", Bytes(20, 'x'));  // any name is inspected, whatever it ends in
    const Result one = cli("inspect clip.avi");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "File Format: AVI File\nVideo Length: 0:4:12\n");
    EXPECT_TRUE(one.err.empty());

    // The "--" ends the options, so that -dash.txt is taken as a file name. A file that opens but
    // is no AVI does not raise the status by itself; the 1 comes from missing.avi, which still
    // gets its block on stdout.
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
    // The double quotes in the name test two layers: the single quotes in the command keep them
    // from the shell, and the JSON must escape them.
    writeFile("clip \"1\".avi", damaged());
    const Result r = cli("inspect --json 'clip \"1\".avi' missing.avi");
    EXPECT_EQ(r.status, 1);
    // One object per file, each on its own line. A length that could not be read is null in
    // lengthSeconds, while the display text stays 0:0:0, so a reader of the JSON can tell an
    // unknown length from a length of zero.
    EXPECT_EQ(r.out,
              "{\"file\":\"clip \\\"1\\\".avi\",\"error\":null,\"schema\":2,\"outcome\":\"video-found\","
              "\"fileType\":null,\"format\":\"AVI File\",\"length\":\"0:4:12\",\"lengthSeconds\":252,\"videoScale\":1,"
              "\"videoRate\":25}\n"
              "{\"file\":\"missing.avi\",\"error\":\"cannot open: No such file or directory\",\"schema\":2,"
              "\"outcome\":\"cannot-open\",\"fileType\":null,\"format\":\"Unknow\","
              "\"length\":\"0:0:0\",\"lengthSeconds\":null,\"videoScale\":null,\"videoRate\":null}\n");
}

// Covers a single repair and then a batch with a file of another kind in it. The batch goes on
// after that file and still repairs the next one.
TEST(Cli, FixRepairsAndReportsEachFile) {
    TempDir dir;
    writeFile("a.avi", damaged());
    const Bytes notAvi(100, 'x');
    writeFile("b.avi", notAvi);

    const Result one = cli("fix a.avi");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "Beging to fixed,please wait...\nFixed OK\n") << "stdout: the log, as it always was";
    // No progress bar when stdout is not a terminal; the result line in plain words.
    EXPECT_EQ(one.err,
              "a.avi: repaired: the header counted 6300 video frames, the file holds 2; wrote an index of 2 entries "
              "and the header counts (168 bytes); video 6300 frames (0:4:12) -> 2 frames (0:0:0); to undo: "
              "quorvel-cli undo 'a.avi'\n");
    // The undo file stands beside the repaired one; b.avi was not named in the command and gets
    // none.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", "a.avi.undo", "b.avi"}));

    writeFile("c.avi", damaged());
    const Result many = cli("fix b.avi c.avi");
    // One file that is not AVI sets the status to 3 even though the other one was repaired; the
    // tally on stderr gives the split.
    EXPECT_EQ(many.status, 3);
    EXPECT_EQ(many.out,
              "==> b.avi <==\nFile Format: Unknow\nVideo Length: 0:0:0\n"
              "==> c.avi <==\nBeging to fixed,please wait...\nFixed OK\n");
    EXPECT_NE(many.err.find("quorvel-cli: b.avi: not an AVI file with video (a file of another kind); it is left "
                            "untouched\n"),
              std::string::npos)
        << many.err;
    EXPECT_NE(many.err.find("\n2 files: 0 healthy, 1 repaired, 0 failed, 1 not AVI\n"), std::string::npos) << many.err;
    // The refused file keeps its bytes, and the listing below has no b.avi.undo for it.
    EXPECT_EQ(readFile("b.avi"), notAvi);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", "a.avi.undo", "b.avi", "c.avi", "c.avi.undo"}));
}

TEST(Cli, CheckFixJsonAndUndo) {
    TempDir dir;
    const Bytes before = damaged();
    writeFile("a.avi", before);
    writeFile("n.avi", Bytes(40, 'x'));
    // Recorded against found: the file is 246 bytes long, so its RIFF size is 246 - 8 = 238. The
    // new index takes 8 bytes of chunk header and 2 entries of 16, 40 in all, which makes 286
    // bytes and a RIFF size of 278. The movi size is already right and so has no "Would change"
    // line.
    const std::string checkText =
        "Layout: classic, 1 segment\n"
        "Stream 0 (vids): 2 chunks, 5 bytes\n"
        "Invalid data: none\n"
        "Index: missing; the repair would write 2 entries\n"
        "Counts recorded/found: dwTotalFrames 0/2, stream 0 dwLength 6300/2, movi size 26/26, RIFF size 238/278\n"
        "Would change: the index is missing: readers cannot seek\n"
        "Would change: dwTotalFrames is 0, the file holds 2\n"
        "Would change: stream 0 dwLength is 6300, the file holds 2\n"
        "Would change: RIFF size is 238, the file holds 278\n"
        "Bytes a repair would write differently: 46\n"
        "Verdict: needs repair\n";
    // The parts a repair writes: 4 + 56 + 64 + 4 + 40 = 168 bytes, the number in the result line.
    // Whole header blocks are written again, so fewer bytes, 46, really differ. The last region
    // starts at 246, the old end of the file, and is the new index.
    const std::string regions =
        "[{\"offset\":4,\"length\":4},{\"offset\":32,\"length\":56},{\"offset\":108,\"length\":64},"
        "{\"offset\":216,\"length\":4},{\"offset\":246,\"length\":40}]";
    const std::string streams = "[{\"stream\":0,\"type\":\"vids\",\"chunks\":2,\"bytes\":5}]";
    const std::string noInvalid = "{\"count\":0,\"bytes\":0,\"first\":[]}";
    const std::string notAviError = "\"not an AVI file with video (a file of another kind); it is left untouched\"";
    // An empty out means that stdout is not compared. An empty err checks nothing, since an empty
    // string is found in any text.
    struct Case {
        const char* args;
        int status;
        std::string out;
        std::string err;  // a part of it
    };
    // The cases share a.avi and n.avi and must stay in this order. The check and the dry run see
    // the damaged file and leave it so, the fix makes the next check return 0, the first undo
    // restores it, and the second undo fails because the undo file is gone. After the repair 2
    // frames at 25 per second give the 0.08 seconds in "after".
    const Case cases[] = {
        {"check a.avi", 1, checkText, ""},
        {"check a.avi n.avi", 1,
         "==> a.avi <==\n" + checkText +
             "==> n.avi <==\nFile Format: Unknow\nVideo Length: 0:0:0\nVerdict: not an AVI file with video\n",
         ""},
        {"fix --dry-run --json a.avi n.avi", 1,
         "{\"file\":\"a.avi\",\"error\":null,\"schema\":2,\"cause\":null,\"verdict\":\"needs-repair\","
         "\"result\":\"Verdict: needs repair\",\"fileType\":null,\"reason\":null,\"layout\":\"classic\","
         "\"segments\":[{\"offset\":220,\"size\":26}],\"streams\":" + streams + ",\"invalid\":" + noInvalid +
             ",\"index\":{\"present\":false,\"offset\":null,\"incomplete\":false,\"flagged\":false,\"entries\":0,"
             "\"expected\":2,\"missing\":2,\"differ\":0,\"pointNowhere\":0,\"notCounted\":{\"offsetsFromFileStart\":"
             "false,\"otherFlags\":0,\"audioFlags\":0}},\"counts\":[{\"field\":\"dwTotalFrames\",\"recorded\":0,"
             "\"found\":2},{\"field\":\"stream 0 dwLength\",\"recorded\":6300,\"found\":2},{\"field\":\"movi size\","
             "\"recorded\":26,\"found\":26},{\"field\":\"RIFF size\",\"recorded\":238,\"found\":278}],\"changes\":["
             "\"the index is missing: readers cannot seek\",\"dwTotalFrames is 0, the file holds 2\",\"stream 0 "
             "dwLength is 6300, the file holds 2\",\"RIFF size is 238, the file holds 278\"],\"bytesDiffering\":46,"
             "\"regions\":" + regions + ",\"sizeBefore\":246,\"sizeAfter\":286,"
             "\"log\":[\"Beging to fixed,please wait...\"]}\n"
             "{\"file\":\"n.avi\",\"error\":" + notAviError + ",\"schema\":2,\"cause\":\"not-avi\","
             "\"verdict\":\"not-avi-video\",\"result\":\"Verdict: not an AVI file with video\",\"fileType\":\"other\"}\n",
         "quorvel-cli: n.avi: not an AVI file with video"},
        {"fix --json a.avi", 0,
         "{\"file\":\"a.avi\",\"error\":null,\"schema\":2,\"cause\":null,\"outcome\":\"fixed\",\"unchanged\":false,"
         "\"result\":\"a.avi: repaired: the header counted 6300 video frames, the file holds 2; wrote an index of 2 "
         "entries and the header counts (168 bytes); video 6300 frames (0:4:12) -> 2 frames (0:0:0); to undo: "
         "quorvel-cli undo 'a.avi'\",\"fileType\":null,\"reason\":null,\"output\":null,"
         "\"log\":[\"Beging to fixed,please wait...\",\"Fixed OK\"],"
         "\"streams\":" + streams + ",\"entries\":2,\"invalid\":" + noInvalid + ",\"written\":{\"bytes\":168,\"regions\":" +
             regions + "},\"tempFolder\":null,\"undoFile\":\"a.avi.undo\",\"undoCommand\":\"quorvel-cli undo 'a.avi'\","
             "\"lengthBefore\":\"0:4:12\",\"lengthAfter\":\"0:0:0\",\"before\":{\"frames\":6300,\"length\":\"0:4:12\","
             "\"seconds\":252},\"after\":{\"frames\":2,\"length\":\"0:0:0\",\"seconds\":0.08}}\n",
         ""},
        {"check a.avi", 0, "", ""},  // only the status: healthy now
        {"undo a.avi", 0, "a.avi is back as it was before the repair\n", ""},
        {"undo a.avi", 1, "", "a.avi: no undo file a.avi.undo"},
        {"fix --no-undo --json n.avi", 3,
         "{\"file\":\"n.avi\",\"error\":" + notAviError + ",\"schema\":2,\"cause\":\"not-avi\",\"outcome\":\"not-avi-video\","
         "\"unchanged\":false,\"result\":\"n.avi: not repaired: not an AVI file with video (a file of another kind); it is "
         "left untouched\",\"fileType\":\"other\",\"reason\":null,\"output\":null,\"log\":[],\"streams\":[],"
         "\"entries\":0,\"invalid\":" + noInvalid +
             ",\"written\":{\"bytes\":0,\"regions\":[]},\"tempFolder\":null,\"undoFile\":null,\"undoCommand\":null,\"lengthBefore\":\"0:0:0\","
             "\"lengthAfter\":\"0:0:0\",\"before\":null,\"after\":null}\n",
         "quorvel-cli: n.avi: not an AVI file with video (a file of another kind); it is left untouched\n"},
    };
    for (const Case& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << c.args;
        }
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
    }
    // This also shows that the check, the dry run and the failed second undo left no trace in the
    // bytes.
    EXPECT_EQ(readFile("a.avi"), before) << "the undo gave the file back";
    // The undo file was removed by the undo that used it.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", "n.avi"}));

    // Without an undo file.
    const Result noUndo = cli("fix --no-undo a.avi");
    EXPECT_EQ(noUndo.status, 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", "n.avi"}));
}

// A file whose data cannot be repaired: check and fix give one exit status,
// and say why and that the file is left as it was.
TEST(Cli, AFileThatCannotBeRepairedHasOneStatus) {
    TempDir dir;
    // Passes the inspection, but no chunk behind the header list begins with "movi".
    Bytes noMovi = damaged();
    // The movi size field lies 4 bytes behind its "LIST" id, so cutting at moviSizeOffset - 4
    // drops the whole list and keeps all the headers. For this layout the field is at 216 and the
    // file ends at 212. The offsets are taken from parts without chunks, which is enough because
    // the chunks come after that field.
    noMovi.resize(std::size_t(offsetsOf(AviParts{.streams = {kVideo}}).moviSizeOffset - 4));
    writeFile("n.avi", noMovi);
    const Result fixed = cli("fix n.avi");
    // The same status as for a file that is not AVI, though here the repair had begun and logged
    // its first line.
    EXPECT_EQ(fixed.status, 3);
    EXPECT_EQ(fixed.out, "Beging to fixed,please wait...\nCan not find movi list\n");
    EXPECT_NE(fixed.err.find("quorvel-cli: n.avi: no movi list"), std::string::npos) << fixed.err;
    EXPECT_NE(fixed.err.find("left untouched"), std::string::npos) << fixed.err;
    const Result checked = cli("check n.avi");
    EXPECT_EQ(checked.status, 3);
    EXPECT_EQ(checked.out, "Verdict: cannot be repaired: Can not find movi list\n");
    EXPECT_NE(checked.err.find("quorvel-cli: n.avi: no movi list"), std::string::npos) << checked.err;
    EXPECT_EQ(readFile("n.avi"), noMovi);
    // No undo file stays behind when nothing was repaired.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"n.avi"});
}

// A file whose repair would write a header field over its own new idx1 (the
// movi list found inside the stream header): fix leaves it as it is and says
// why on stdout, on stderr and in --json; check says it cannot be repaired;
// both exit 3, as for data that cannot be repaired.
TEST(Cli, ARepairThatWouldMisreadItsOwnWritesLeavesTheFile) {
    TempDir dir;
    // Built by hand because the fields must overlap in a way that regular AVI parts do not. All
    // bytes not set below stay zero.
    Bytes f(172, 0);
    // Overwrites bytes in place and does not grow the file, so at plus the length of b must stay
    // within the 172 bytes.
    const auto put = [&](std::size_t at, const Bytes& b) { std::copy(b.begin(), b.end(), f.begin() + at); };
    // The first list has its size field at 0x10 and its data at 0x14. A size of 0x0f, taken
    // without padding to an even number, leads to the next chunk at 0x23, whose size field is at
    // 0x27.
    put(8, cat({fourcc("AVI "), fourcc("LIST"), le32(0x0f)}));
    // Puts the stream header's data at 0x6C. A stream header is 56 bytes long, so it reaches to
    // 0xA4 and covers the place where the movi list is found.
    put(0x58, cat({fourcc("LIST"), le32(0), fourcc("strl"), fourcc("strh"), le32(0), fourcc("vids")}));
    // From the end of this field, 0x2B, a size of 0x53 leads to 0x7E. A chunk there has its size
    // at 0x82 and its list type at 0x86.
    put(0x27, le32(0x53));  // the movi search's second size: on to the size field at 0x82
    // This is inside the stream header: its dwLength field, 32 bytes in at 0x8C, lies just behind
    // these four letters, where the repair would also be writing its index.
    put(0x86, fourcc("movi"));
    writeFile("s.avi", f);
    // Kept in one place because the same sentence is expected as plain text, as the JSON error and
    // inside the check's verdict.
    const std::string why = "Left as it is: the repair would write header fields over the new idx1; nothing was "
                            "changed. The file is damaged where a repair in place cannot mend it: players that read "
                            "its chunks without an index play what it holds";
    const std::string err = "quorvel-cli: s.avi: " + why + "\n";
    struct Case {
        const char* args;
        std::vector<std::string> out;  // parts of it
    };
    const Case cases[] = {
        {"fix s.avi", {why + "\n"}},
        {"fix --json s.avi", {"{\"file\":\"s.avi\",\"error\":" + jsonString(why) + ",",
                              "\"cause\":\"cannot-repair\",\"outcome\":\"failed\""}},
        {"check s.avi", {"Verdict: cannot be repaired: " + why + "\n"}},
    };
    for (const Case& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, 3) << c.args << "\n" << r.out << r.err;
        for (const std::string& part : c.out) EXPECT_NE(r.out.find(part), std::string::npos) << c.args << "\n" << r.out;
        // Compared whole, so the three commands must print the same single line and nothing else
        // on stderr.
        EXPECT_EQ(r.err, err) << c.args;
    }
    EXPECT_EQ(readFile("s.avi"), f);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.avi"});
}

// Repeats of one invalid-data line are told once with their count on the
// terminal's log; --log full and the JSON log keep every line.
TEST(Cli, RepeatsOfOneInvalidDataLineAreCollapsed) {
    // Five pieces of garbage of 12 bytes each, with a small 01wb chunk after each one, lie between
    // two video chunks. That makes the 5 places and 60 bytes of the result line.
    TempDir dir;
    AviParts p;
    p.streams = {kVideo};
    const Bytes garbage(12, 0xEE);
    p.moviChunks = chunk("00dc", {1, 2, 3});
    for (int i = 0; i < 5; ++i) append(p.moviChunks, cat({garbage, chunk("01wb", {7, 7})}));
    append(p.moviChunks, chunk("00dc", {4, 5}));
    const Bytes file = buildAvi(p);
    // The argument is the same for all five places: one video chunk comes before them, and the
    // 01wb chunks between them do not move the frame on. That is why the lines are equal and can
    // be collapsed.
    const std::string line = rebuild::invalidDataLine(1);
    struct Case {
        const char* args;
        std::vector<std::string> log;  // stdout, or the JSON log
    };
    const std::vector<std::string> every = {rebuild::kLineBegin, line, line, line, line, line, rebuild::kLineFixed};
    const Case cases[] = {
        {"fix --no-undo a.avi",
         {rebuild::kLineBegin, line,
          "  (that line 5 times in a row: invalid data at that frame, skipped; --log full shows every line)",
          rebuild::kLineFixed}},
        {"fix --no-undo --log full a.avi", every},
        {"fix --no-undo --json a.avi", every},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Written anew for each case, since the fix before it repaired the file and --no-undo left
        // no way back.
        writeFile("a.avi", file);
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        if (std::string(c.args).find("--json") == std::string::npos) {
            EXPECT_EQ(linesOf(r.out), c.log);
        } else {
            std::string log = "\"log\":[";
            // Rebuilds the whole array. With the closing bracket added in the search below, a
            // missing, extra or reordered line makes the match fail.
            for (std::size_t i = 0; i < c.log.size(); ++i) log += (i ? "," : "") + jsonString(c.log[i]);
            EXPECT_NE(r.out.find(log + "]"), std::string::npos) << r.out;
        }
        // The result line (in JSON its "result") tells the places and the bytes.
        EXPECT_NE((r.out + r.err).find("invalid data in 5 places (60 bytes, skipped)"), std::string::npos) << r.err;
    }
}

// Enough empty chunks that a run lasts well past a signal sent once it has begun.
Bytes longRecording() {
    // An empty chunk is its 8-byte header alone, so the 4,000,000 chunks make about 32 MB with
    // hardly any data to build. Shrinking the count could let the run end before the signal
    // arrives.
    AviParts p;
    p.streams = {kVideo};
    const Bytes tiny = chunk("00dc", {});
    p.moviChunks.reserve(tiny.size() * 4'000'000);
    for (int i = 0; i < 4'000'000; ++i) append(p.moviChunks, tiny);
    return buildAvi(p);
}

TEST(Cli, InterruptLeavesTheFileAsItWas) {
    TempDir dir;
    const Bytes before = longRecording();
    writeFile("long.avi", before);
    // The signal goes out once the scan has begun.
    const Result r = cli("fix long.avi >out.txt & pid=$!; "
                         "until grep -q Beging out.txt 2>/dev/null; do sleep 0.001; done; "
                         "kill -INT $pid; wait $pid; s=$?; cat out.txt; rm out.txt; exit $s");
    // 130 is 128 plus 2, the number of SIGINT, as shells report a command ended by it.
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, "Beging to fixed,please wait...\nUsage interrupt the operation\n");
    EXPECT_TRUE(readFile("long.avi") == before);
    // Neither an undo file nor a temporary file may be left by the interrupted run.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.avi"});
}

// Ctrl-C in a batch ends it after the file under way, which is left as it
// was; the tally says how far it got.
TEST(Cli, AnInterruptEndsTheBatch) {
    TempDir dir;
    const Bytes before = longRecording();
    std::filesystem::create_directory("card");
    for (const char* name : {"card/a.avi", "card/b.avi", "card/c.avi"}) writeFile(name, before);
    Result r;
    // Calls commandOutput directly because the stderr of the background command is needed here,
    // and cli() would attach its redirection to the last command of the script.
    r.out = commandOutput(std::string(QUORVEL_CLI_PATH) +
                              " fix card >out.txt 2>err.txt & pid=$!; "
                              "until grep -q Beging out.txt 2>/dev/null; do sleep 0.001; done; "
                              "kill -INT $pid; wait $pid; s=$?; cat out.txt; rm out.txt; exit $s",
                          &r.status);
    const Bytes err = readFile("err.txt");
    r.err.assign(err.begin(), err.end());
    std::filesystem::remove("err.txt");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, "==> card/a.avi <==\nBeging to fixed,please wait...\nUsage interrupt the operation\n");
    // The counts add up to the three files: a.avi was interrupted, b.avi and c.avi were not begun.
    // The end alone is compared because other lines may come before the tally.
    EXPECT_TRUE(r.err.ends_with("3 files: 0 healthy, 0 repaired, 0 failed, 0 not AVI, 1 interrupted, 2 not reached\n"))
        << r.err;
    for (const char* name : {"card/a.avi", "card/b.avi", "card/c.avi"}) EXPECT_TRUE(readFile(name) == before) << name;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"card"});
}

// The output's lines, each without its line break.
std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks the two promises of the JSON texts: the output is valid UTF-8 whatever bytes go in, and a
// name that had to be altered can be rebuilt from its hex bytes.
TEST(Json, TextsAreStrictAndNamesComeBack) {
    struct Case {
        std::string in;
        std::string string;  // jsonString
        std::string name;    // jsonName("file", ...)
    };
    const Case cases[] = {
        {"a.avi", "\"a.avi\"", "\"file\":\"a.avi\""},
        {"say \"hi\"\\\n\x7f", "\"say \\\"hi\\\"\\\\\\u000a\\u007f\"", "\"file\":\"say \\\"hi\\\"\\\\\\u000a\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5\"",
         "\"file\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5\""},
        // A Latin-1 name: its byte is not taken for the character of the same number.
        {"caf\xe9", "\"caf\\ufffd\"", "\"file\":\"caf\\ufffd\",\"fileBytes\":\"636166e9\""},
        {"\xc0\x80", "\"\\ufffd\\ufffd\"", "\"file\":\"\\ufffd\\ufffd\",\"fileBytes\":\"c080\""},  // overlong
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"", "\"file\":\"\\ufffd\\ufffd\\ufffd\",\"fileBytes\":\"eda080\""},
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
         "\"file\":\"\\ufffd\\ufffd\\ufffd\\ufffd\",\"fileBytes\":\"f4908080\""},  // past U+10FFFF
        {"x\xe2\x82", "\"x\\ufffd\\ufffd\"", "\"file\":\"x\\ufffd\\ufffd\",\"fileBytes\":\"78e282\""},  // cut short
        {"\x80\xff", "\"\\ufffd\\ufffd\"", "\"file\":\"\\ufffd\\ufffd\",\"fileBytes\":\"80ff\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonString(c.in), c.string) << c.in;
        EXPECT_EQ(jsonName("file", c.in), c.name) << c.in;
        EXPECT_TRUE(isValidUtf8(jsonName("file", c.in))) << c.in;
        // Ties the extra field to its reason: "fileBytes" appears exactly when the name is not
        // valid UTF-8. None of the inputs contains the word "Bytes", so finding it means the field
        // is there.
        EXPECT_EQ(isValidUtf8(c.in), c.name.find("Bytes") == std::string::npos) << c.in;
    }
}

// Several files give one JSON object per file, a line each, for every
// command; a file that cannot be opened has its reason in "error", and a name
// that is not UTF-8 comes back from "fileBytes".
TEST(Cli, JsonLinesForEveryCommand) {
    TempDir dir;
    const Bytes before = damaged();
    // 0xe9 followed by a dot is not a valid UTF-8 sequence, so this name cannot be shown as it is.
    const std::string latin1 = "caf\xe9.avi";
    writeFile("a.avi", before);
    writeFile(latin1, before);
    std::filesystem::create_directory("dir.avi");
    // A folder stands for the AVI files in it (none here) for check, fix and
    // undo; inspect takes every name as a file.
    const std::string files = "a.avi \"$(printf 'caf\\351.avi')\" missing.avi dir.avi";
    const std::string latin1Fields = "{\"file\":\"caf\\ufffd.avi\",\"fileBytes\":\"636166e92e617669\",";
    // Left without its closing quote because it is used as the beginning of a line that goes on.
    const std::string missingError = "\"error\":\"cannot open: No such file or directory";
    const std::string folderError = "\"error\":\"cannot open: Is a directory\"";
    struct Case {
        const char* command;
        int status;
        std::vector<std::string> starts;  // how each line begins
        std::string inLatin1Line;         // a part of the second line
    };
    // The order matters: check must see the files before fix repairs them, and undo needs the undo
    // files that fix wrote. Inspect gives four lines and the others three, because the empty
    // folder adds none for them. The missing file sets the status to 1 for inspect and check, and
    // to 4 for fix and undo, where the other files succeeded.
    const Case cases[] = {
        {"inspect --json", 1,
         {"{\"file\":\"a.avi\",\"error\":null,\"schema\":2,\"outcome\":\"video-found\"", latin1Fields + "\"error\":null,",
          "{\"file\":\"missing.avi\"," + missingError, "{\"file\":\"dir.avi\"," + folderError},
         "\"outcome\":\"video-found\""},
        {"check --json", 1,
         {"{\"file\":\"a.avi\",\"error\":null,\"schema\":2,\"cause\":null,\"verdict\":\"needs-repair\"",
          latin1Fields + "\"error\":null,", "{\"file\":\"missing.avi\"," + missingError},
         "\"verdict\":\"needs-repair\""},
        {"fix --json", 4,
         {"{\"file\":\"a.avi\",\"error\":null,\"schema\":2,\"cause\":null,\"outcome\":\"fixed\"",
          latin1Fields + "\"error\":null,", "{\"file\":\"missing.avi\"," + missingError},
         "\"undoFile\":\"caf\\ufffd.avi.undo\",\"undoFileBytes\":\"636166e92e6176692e756e646f\""},
        {"undo --json", 4,
         {"{\"file\":\"a.avi\",\"error\":null,\"schema\":2,\"cause\":null,\"outcome\":\"restored\"",
          latin1Fields + "\"error\":null,\"schema\":2,\"cause\":null,\"outcome\":\"restored\"",
          "{\"file\":\"missing.avi\",\"error\":\"no undo file missing.avi.undo\",\"schema\":2,\"cause\":\"missing\","
          "\"outcome\":\"no-undo-file\""},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = cli(std::string(c.command) + " " + files);
        EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.out << r.err;
        EXPECT_TRUE(isValidUtf8(r.out)) << c.command;
        const std::vector<std::string> lines = linesOf(r.out);
        EXPECT_EQ(lines.size(), c.starts.size()) << c.command << "\n" << r.out;
        // Without this, a short output would make the indexing below run past the end of lines.
        if (lines.size() != c.starts.size()) continue;  // the next command runs all the same
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // rfind with position 0 can match at the start alone, so a result of 0 means that the
            // line begins with that text.
            EXPECT_EQ(lines[i].rfind(c.starts[i], 0), 0u) << c.command << "\n" << lines[i];
            EXPECT_EQ(lines[i].back(), '}') << c.command;
        }
        EXPECT_NE(lines[1].find(c.inLatin1Line), std::string::npos) << c.command << "\n" << lines[1];
        // stderr says the same as "error", a line each.
        EXPECT_NE(r.err.find("quorvel-cli: missing.avi: " + std::string(c.command[0] == 'u' ? "no undo file"
                                                                                           : "cannot open")),
                  std::string::npos)
            << c.command << ": " << r.err;
    }
    EXPECT_EQ(readFile("a.avi"), before);
    EXPECT_EQ(readFile(latin1), before) << "the undo found the file by its real name";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", latin1, "dir.avi"}));
}

// While another run holds the file, fix, check and undo refuse at once with
// the reason, on stderr and in "error", and change nothing.
TEST(Cli, AFileInUseIsRefusedWithItsReason) {
    TempDir dir;
    const Bytes before = damaged();
    writeFile("a.avi", before);
    // Takes the exclusive lock in the test's own process, while the program runs in another. The
    // returned object must be kept in a variable for as long as the lock is wanted.
    const auto holdFile = [] {
        return storage::openFile("a.avi", {.access = storage::FileAccess::ReadWrite, .lock = storage::FileLock::Exclusive});
    };
    const std::string inUse = rebuild::kLineFileInUse;
    const std::string error = "\"error\":" + jsonString(inUse);
    struct Case {
        const char* args;
        int status;
        std::string out;  // a part of it
    };
    const Case whileHeld[] = {
        {"fix a.avi", 5, inUse + "\n"},
        {"fix --json a.avi", 5,
         "{\"file\":\"a.avi\"," + error + ",\"schema\":2,\"cause\":\"in-use\",\"outcome\":\"in-use\","},
        {"check --json a.avi", 5,
         "{\"file\":\"a.avi\"," + error + ",\"schema\":2,\"cause\":\"in-use\",\"verdict\":\"cannot-repair\""},
        {"check a.avi", 5, "Verdict: cannot be repaired: " + inUse + "\n"},
    };
    {
        // The inner block bounds the life of the lock: it has to be gone before the fix further
        // down, which must succeed.
        const storage::OpenedFile held = holdFile();
        ASSERT_TRUE(held.fd);
        for (const Case& c : whileHeld) {
            const Result r = cli(c.args);
            EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
            EXPECT_EQ(r.err, "quorvel-cli: a.avi: " + inUse + "\n") << c.args;
        }
    }
    EXPECT_EQ(readFile("a.avi"), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.avi"});

    // An assertion that stops the test, because the rest needs both a repaired file and its undo
    // file.
    ASSERT_EQ(cli("fix a.avi").status, 0);
    const Bytes repaired = readFile("a.avi");
    {
        const storage::OpenedFile held = holdFile();
        ASSERT_TRUE(held.fd);
        const Result r = cli("undo --json a.avi");
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, "{\"file\":\"a.avi\"," + error + ",\"schema\":2,\"cause\":\"in-use\",\"outcome\":\"refused\","
                         "\"result\":\"a.avi: not restored: " + inUse + "\"}\n");
        EXPECT_EQ(r.err, "quorvel-cli: a.avi: " + inUse + "\n");
    }
    EXPECT_EQ(readFile("a.avi"), repaired);
    // The refused undo must not have used up or spoiled the undo file, so the same command works
    // once the lock is gone.
    EXPECT_EQ(cli("undo a.avi").status, 0) << "the undo file is still good";
    EXPECT_EQ(readFile("a.avi"), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.avi"});
}

// An undo file that cannot be used stops fix and undo with the logic's own
// reason, the same on stderr and in "error", and both files stay as they were.
TEST(Cli, UndoFileRefusalsShowTheirReason) {
    TempDir dir;
    const Bytes before = damaged();
    writeFile("a.avi", before);
    ASSERT_EQ(cli("fix a.avi").status, 0);
    const Bytes repaired = readFile("a.avi");
    // Kept to show later that a refused fix does not overwrite the undo file that was already
    // there.
    const Bytes undo = readFile("a.avi.undo");
    // The JSON's error and the stderr line, the same text.
    const auto errorOf = [](const Result& r) {
        const std::string prefix = "quorvel-cli: a.avi: ";
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        // The min keeps substr from throwing when stderr is shorter than the prefix, so the test
        // reports the failure and goes on.
        const std::string text = r.err.substr(std::min(prefix.size(), r.err.size()));
        // Drops the final line break before comparing. For an empty text the subtraction wraps to
        // the largest size, which substr takes as "to the end", so it does not throw.
        EXPECT_NE(r.out.find("\"error\":" + jsonString(text.substr(0, text.size() - 1))), std::string::npos)
            << r.out << r.err;
        return text;
    };

    // Others can write it: refused by undo, and not taken up by a new repair.
    std::filesystem::permissions("a.avi.undo", std::filesystem::perms(0666));
    // Asks the library directly for its reason, so the comparison below proves that the program
    // passes it on and does not word its own.
    const std::string reason = rebuild::undoState("a.avi").status.message();
    EXPECT_NE(reason.find("other users"), std::string::npos) << reason;
    const Result undone = cli("undo --json a.avi");
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(errorOf(undone).rfind(reason, 0), 0u) << undone.err;
    EXPECT_NE(undone.out.find("\"outcome\":\"refused\""), std::string::npos) << undone.out;
    // The refusal comes before anything is written back: the file still has its repaired bytes.
    EXPECT_EQ(readFile("a.avi"), repaired);
    writeFile("a.avi", before);  // damaged again, so that a repair has something to write
    const Result fixed = cli("fix --json a.avi");
    EXPECT_EQ(fixed.status, 1);
    // The refusal of the old undo file has to come before the repair's first write, as the
    // unchanged bytes below confirm.
    EXPECT_EQ(errorOf(fixed).rfind("the repair did not start: ", 0), 0u) << fixed.err;
    EXPECT_NE(fixed.out.find("\"outcome\":\"undo-failed\""), std::string::npos) << fixed.out;
    EXPECT_EQ(readFile("a.avi"), before);
    EXPECT_EQ(readFile("a.avi.undo"), undo);

    // A folder at the undo file's name.
    std::filesystem::remove("a.avi.undo");
    writeFile("a.avi", before);
    // A folder cannot be replaced by an undo file, so the repair must stop with a message that
    // names it, and the listing at the end shows that the folder is still there.
    std::filesystem::create_directory("a.avi.undo");
    const Result folder = cli("fix --json a.avi");
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(errorOf(folder).find("a.avi.undo"), std::string::npos) << folder.err;
    EXPECT_EQ(readFile("a.avi"), before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.avi", "a.avi.undo"}));
}

}  // namespace
}  // namespace quorvel::cli
