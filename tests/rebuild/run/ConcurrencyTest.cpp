// Two runs on one recording: the lock on the file lets one of them work and
// turns the other away at once, from any folder and any process. Every trial
// ends with the file as it was, or repaired with an undo file beside it that
// gives the original back.
//
// QUORVEL_CONCURRENCY_TRIALS sets the trials of each pair (by hand: 1000);
// without it each pair runs for about two seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "storage/PosixFile.h"
#include "rebuild/check/RepairCheck.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoFile.h"
#include "support/AviBuilder.h"
#include "support/Recording.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Bytes damaged() {
    Bytes clip = buildAvi(recordingParts(3000));
    clip.resize(clip.size() - 5);
    return clip;
}

RebuildOutcome fix(const std::string& path) {
    RecordingWindow window;
    window.name = path;
    return runRebuild(window);
}

TEST(FileLock, ASecondRunOnALockedFileRefusesAtOnceAndChangesNothing) {
    TempDir dir;
    const Bytes clip = damaged();
    for (const storage::FileLock held : {storage::FileLock::Shared, storage::FileLock::Exclusive}) {
        writeFile("clip.avi", clip);
        storage::OpenRequest request;
        request.access = storage::FileAccess::ReadWrite;
        request.lock = held;
        const storage::OpenedFile other = storage::openFile("clip.avi", request);
        ASSERT_TRUE(other.fd);

        RecordingWindow window;
        window.name = "clip.avi";
        window.rebuildEnabled = true;
        EXPECT_EQ(runRebuild(window), RebuildOutcome::FileInUse);
        EXPECT_EQ(window.log, std::vector<std::string>{kLineFileInUse});
        EXPECT_TRUE(window.rebuildEnabled);
        EXPECT_FALSE(window.stopEnabled);

        const CheckReport checked = checkFile("clip.avi");
        if (held == storage::FileLock::Exclusive) {
            EXPECT_EQ(checked.verdict, CheckVerdict::CannotRepair);
            EXPECT_EQ(checked.status.message(), kLineFileInUse);
        } else {
            EXPECT_EQ(checked.verdict, CheckVerdict::NeedsRepair) << "checks share the file";
        }
        EXPECT_EQ(readFile("clip.avi"), clip);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << "no temporary index, no undo file";
    }
}

// One command of quorvel-cli, started after a delay from a folder of its own.
struct Command {
    const char* verb;
    const char* folder;
};

pid_t start(const Command& c, const std::string& clip, std::chrono::microseconds delay) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(c.folder) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::usleep(useconds_t(delay.count()));
    ::execl(QUORVEL_CLI_PATH, QUORVEL_CLI_PATH, c.verb, clip.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// The exit status of the command; -1 when it could not run or did not exit.
int waitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        ADD_FAILURE() << "the command did not run to its end (wait status " << status << ")";
        return -1;
    }
    return WEXITSTATUS(status);
}

bool saidInUse(const fs::path& folder) {
    const Bytes err = readFile((folder / "stderr.txt").string());
    return std::string(err.begin(), err.end()).find("in use") != std::string::npos;
}

int trialsWanted() {
    const char* v = std::getenv("QUORVEL_CONCURRENCY_TRIALS");
    return v ? std::atoi(v) : 0;
}

struct States {
    Bytes original;
    Bytes repaired;      // by one fix of the original
    Bytes undo;          // the undo file that fix left
    Bytes repairedAgain; // by a fix of the repaired file
};

States statesOf(const Bytes& original) {
    States s{original, {}, {}, {}};
    writeFile("clip.avi", original);
    EXPECT_EQ(fix("clip.avi"), RebuildOutcome::Fixed);
    s.repaired = readFile("clip.avi");
    s.undo = readFile("clip.avi.undo");
    EXPECT_EQ(fix("clip.avi"), RebuildOutcome::Fixed);
    s.repairedAgain = readFile("clip.avi");
    fs::remove("clip.avi.undo");
    return s;
}

struct Pair {
    const char* name;
    Command first;
    Command second;
    bool startRepaired;  // from the repaired file and its undo file, else from the original
};

// Runs the pair with random start offsets until the count or the time is
// reached; returns the trials run.
int runPair(const Pair& p, const States& s, const fs::path& root, int& overlaps) {
    const std::string clip = (root / "clip.avi").string();
    const std::string undo = clip + ".undo";
    // Offsets up to a little more than one run takes, so that every overlap occurs.
    const auto t0 = Clock::now();
    (void)waitFor(start({"check", "a"}, clip, {}));
    const auto oneRun = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    std::mt19937 rng(1717);
    std::uniform_int_distribution<long> offset(0, long(oneRun.count() * 5 / 4));
    const int wanted = trialsWanted();
    const auto until = Clock::now() + std::chrono::seconds(2);
    int trials = 0;
    overlaps = 0;
    while (wanted > 0 ? trials < wanted : Clock::now() < until) {
        ++trials;
        fs::remove(undo);
        writeFile(clip, p.startRepaired ? s.repaired : s.original);
        if (p.startRepaired) writeFile(undo, s.undo);
        const pid_t a = start(p.first, clip, std::chrono::microseconds(offset(rng)));
        const pid_t b = start(p.second, clip, std::chrono::microseconds(offset(rng)));
        const bool ended = waitFor(a) >= 0;
        if (waitFor(b) < 0 || !ended) break;
        // A run turned away by the lock shows that the two met.
        overlaps += saidInUse(root / p.first.folder) || saidInUse(root / p.second.folder);
        const Bytes now = readFile(clip);
        const bool kept = fs::exists(undo);
        const std::string label = std::string(p.name) + ", trial " + std::to_string(trials);
        if (now == s.original) {
            EXPECT_FALSE(kept) << label << ": the original with an undo file beside it";
        } else {
            EXPECT_TRUE(now == s.repaired || now == s.repairedAgain) << label << ": neither original nor repaired";
            EXPECT_TRUE(kept) << label << ": repaired without an undo file";
            const RestoreResult r = restoreFromUndo(clip);
            EXPECT_TRUE(readFile(clip) == s.original) << label << ": the undo gives " << r.status.message();
        }
        if (::testing::Test::HasFailure()) break;
    }
    for (const char* folder : {"a", "b"}) {
        EXPECT_FALSE(fs::exists(root / folder / avi::TempIndexFile::kName)) << p.name;
        fs::remove(root / folder / "stderr.txt");
    }
    return trials;
}

TEST(FileLock, TwoRunsOnOneFileEndOriginalOrRepairedWithItsUndoFile) {
    TempDir dir;
    fs::create_directory("a");
    fs::create_directory("b");
    const States s = statesOf(damaged());
    const Pair pairs[] = {
        {"two fix from two folders", {"fix", "a"}, {"fix", "b"}, false},
        {"fix with undo", {"fix", "a"}, {"undo", "b"}, true},
        {"two undo", {"undo", "a"}, {"undo", "b"}, true},
        {"check with fix", {"check", "a"}, {"fix", "b"}, false},
    };
    for (const Pair& p : pairs) {
        int overlaps = 0;
        const int trials = runPair(p, s, dir.path(), overlaps);
        std::printf("%s: %d trials, %d with a run turned away by the lock\n", p.name, trials, overlaps);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace quorvel::rebuild
