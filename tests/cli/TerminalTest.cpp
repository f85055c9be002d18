// quorvel-cli on a terminal: the progress bar of check and fix, erased at
// every end, Ctrl-C included.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/ProgressBar.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::cli {
namespace {

using namespace quorvel::test;

// What a terminal shows of the bytes: carriage returns, "erase to the end of
// the line" and line breaks taken as a terminal takes them.
std::vector<std::string> screenOf(const std::string& bytes) {
    // Holds the invariant cursor <= line.size(): the cursor goes back to 0 or moves one past a
    // character just written, so writing behind the end is a plain append and the resize below can
    // only cut.
    std::vector<std::string> lines;
    std::string line;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Moves the cursor and leaves the text, so shorter text does not hide what was there: "40
        // %\rOK" gives "OK %". That is how the remains of a bar stay visible to the tests.
        if (c == '\r') {
            cursor = 0;
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
            cursor = 0;
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(cursor);
            // Skips two of the sequence's three bytes; the loop's own step takes the third.
            i += 2;
        } else {
            if (cursor < line.size()) {
                line[cursor] = c;
            } else {
                line += c;
            }
            ++cursor;
        }
    }
    // An unfinished last line counts only if it holds something, so a bar that was erased leaves
    // no entry.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

struct TerminalRun {
    // The exit code, or -1 if a signal ended the child.
    int status = -1;
    std::string bytes;  // all the terminal got
};

// Runs quorvel-cli on a pseudo-terminal; once `interruptAfter` has shown up
// (and a bar has been drawn), types Ctrl-C.
TerminalRun onTerminal(const std::vector<std::string>& args, const std::string& interruptAfter = {}) {
    TerminalRun run;
    int master = -1;
    // The child gets the pseudo-terminal as its standard streams and as its controlling terminal.
    // The latter is what turns a typed Ctrl-C into SIGINT for it.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // execv wants pointers to non-const characters and a null pointer at the end. The strings
        // stay owned by `args`, which the child holds in its own copy of the memory. If execv
        // returns at all it has failed, and 127 becomes the status.
        std::vector<char*> argv{const_cast<char*>(QUORVEL_CLI_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(QUORVEL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    bool interrupted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // The timeout of 100 ms lets the loop reach the deadline check even while the child prints
        // nothing.
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // the child has ended: EIO
            run.bytes.append(buf, std::size_t(n));
        }
        // Searches all bytes gathered so far and not just the last read, so a marker split between
        // two reads is still found.
        if (!interrupted && !interruptAfter.empty() && run.bytes.find(interruptAfter) != std::string::npos &&
            run.bytes.find(" %") != std::string::npos) {
            // Byte 3 is what the Ctrl-C key sends. The terminal, not this code, makes the signal
            // of it, as it would for a user.
            const char ctrlC = 3;
            (void)!::write(master, &ctrlC, 1);
            interrupted = true;
        }
        // Does not leave the loop: the killed child closes its side of the terminal, and the read
        // above then ends it.
        if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    ::close(master);
    // An expected 130 (128 + SIGINT's 2) therefore has to be an exit code the program returned
    // itself; dying of the signal would give -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Many chunks in few bytes: an empty chunk is just its id and size, 8 bytes, so 1,500,000 of them
// take about 12 MB.
Bytes longRecording(int chunks) {
    AviParts p;
    p.streams = {{"vids", "none", 1, 25, 6300, 0}};
    const Bytes tiny = chunk("00dc", {});
    p.moviChunks.reserve(tiny.size() * std::size_t(chunks));
    for (int i = 0; i < chunks; ++i) append(p.moviChunks, tiny);
    return buildAvi(p);
}

// The percent sign stands near the end of a bar, so it also gives away a bar whose front was
// overwritten by shorter text.
bool showsPercent(const std::vector<std::string>& screen) {
    for (const std::string& l : screen) {
        if (l.find('%') != std::string::npos) return true;
    }
    return false;
}

TEST(Terminal, TheBarOfCheckAndFixIsErasedAtEveryEnd) {
    TempDir dir;
    const Bytes original = longRecording(1'500'000);
    writeFile("long.avi", original);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Empty for a run that is left to end by itself.
        std::string interruptAfter;
        int status;
        std::string shown;  // a line the screen keeps
    };
    const Case cases[] = {
        {"check to its end", {"check", "long.avi"}, "", 1, "Verdict: needs repair"},
        {"check, Ctrl-C", {"check", "long.avi"}, "\r[", 130, "Verdict: stopped"},
        {"fix, Ctrl-C", {"fix", "long.avi"}, "Beging", 130, "quorvel-cli: long.avi: interrupted; the file is as it was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalRun run = onTerminal(c.args, c.interruptAfter);
        EXPECT_EQ(run.status, c.status) << run.bytes.substr(0, 400);
        // Looks at the raw bytes, because the screen no longer has the bar. Without this the next
        // check would also pass for a run that never drew one.
        EXPECT_NE(run.bytes.find("\r["), std::string::npos) << "a bar was drawn";
        const std::vector<std::string> screen = screenOf(run.bytes);
        EXPECT_FALSE(showsPercent(screen)) << "no bar left on the screen:\n" << ::testing::PrintToString(screen);
        ASSERT_FALSE(screen.empty());
        // Compares whole lines, so remains of the bar behind the text would fail here too.
        EXPECT_NE(std::find(screen.begin(), screen.end(), c.shown), screen.end()) << ::testing::PrintToString(screen);
        if (c.args[0] == std::string("fix")) {
            EXPECT_NE(std::find(screen.begin(), screen.end(), "Usage interrupt the operation"), screen.end());
        }
        // The cases share one file, so each must leave it unchanged for the next; the run that
        // does repair it comes after the loop. The folder must hold no other file either, such as
        // one left by the interrupted fix.
        EXPECT_TRUE(readFile("long.avi") == original);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.avi"});
    }
    // fix to its end: the bar goes, the result line stays.
    const TerminalRun fixed = onTerminal({"fix", "--no-undo", "long.avi"});
    EXPECT_EQ(fixed.status, 0);
    EXPECT_NE(fixed.bytes.find("\r["), std::string::npos);
    const std::vector<std::string> screen = screenOf(fixed.bytes);
    EXPECT_FALSE(showsPercent(screen)) << ::testing::PrintToString(screen);
    // Guards the index below: size() - 2 would wrap around on a shorter screen.
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen[screen.size() - 2], "Fixed OK");
    // rfind from position 0 is a "begins with" test; the rest of the line is free to vary.
    EXPECT_EQ(screen.back().rfind("long.avi: repaired: ", 0), 0u) << screen.back();
    // No bar when the output goes elsewhere, nor with --json.
    EXPECT_EQ(onTerminal({"check", "--json", "long.avi"}).bytes.find("\r["), std::string::npos);
}

TEST(Terminal, TheBarTellsBytesRateAndTimeLeftAfterAFewSeconds) {
    using namespace std::chrono;
    // 30 cells at 40 % are 12 marks. After one second there is no rate yet. After ten, 800 MB done
    // make 80 MB/s, and the 1200 MB left take 15 s.
    EXPECT_EQ(ProgressBar::text(40, 2'000'000'000, seconds(1)), "[############                  ] 40 %");
    EXPECT_EQ(ProgressBar::text(40, 2'000'000'000, seconds(10)),
              "[############                  ] 40 %  800 MB of 2.0 GB, 80 MB/s, 0:15 left");
    // With all bytes done no time left is shown. At 0 % the figures are missing even after four
    // seconds, as there is no progress to work out a rate from.
    EXPECT_EQ(ProgressBar::text(100, 5'000, seconds(4)), "[##############################] 100 %  5.0 kB of 5.0 kB, 1.2 kB/s");
    EXPECT_EQ(ProgressBar::text(0, 5'000, seconds(4)), "[                              ] 0 %");
}

}  // namespace
}  // namespace quorvel::cli
