// What another program does to the file while a run works on it, each held at
// its moment through the disk calls or the window's event pump: a run that
// ends, a file renamed onto the name, a recorder still appending, and a second
// name of the file. Every case ends with no data lost: the file as the other
// program left it, or repaired with an undo file that gives it back.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoFile.h"
#include "storage/PosixFile.h"
#include "support/AviBuilder.h"
#include "support/ChildProcess.h"
#include "support/NamedFilesOnly.h"
#include "support/Recording.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

Bytes damaged() {
    Bytes clip = buildAvi(recordingParts(300));
    clip.resize(clip.size() - 5);
    return clip;
}

void appendTo(const std::string& name, const Bytes& more) {
    std::FILE* f = std::fopen(name.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(more.data(), 1, more.size(), f), more.size());
    std::fclose(f);
}

// The disk calls of NamedFilesOnly with one of them watched.
class WatchedDisk final : public NamedFilesOnly {
public:
    std::function<void(const char* path)> onUnlink;
    std::function<void()> onNaming;  // a file made gets its name (the undo file, once written)

    int unlink(const char* path) override {
        if (onUnlink) onUnlink(path);
        return storage::DiskCalls::unlink(path);
    }
    int linkUnnamed(int fd, const char* to) override {
        if (onNaming) onNaming();
        return storage::DiskCalls::linkUnnamed(fd, to);
    }
    int rename(const char* from, const char* to) override {
        if (onNaming) onNaming();
        return storage::DiskCalls::rename(from, to);
    }
};

RebuildOutcome fix(const std::string& name, RecordingWindow& window) {
    window.name = name;
    return runRebuild(window);
}

// A second run that comes while the first removes its "~temp.idx" finds the
// file locked: the lock goes last. A second quorvel-cli fix started at that
// moment says the file is in use and changes nothing.
TEST(Races, TheLockIsHeldUntilTheTempIndexIsGone) {
    TempDir dir;
    writeFile("clip.avi", damaged());
    int probes = 0;
    bool lockedEveryTime = true;
    ChildResult second;
    Bytes whileEnding;
    {
        WatchedDisk disk;
        disk.onUnlink = [&](const char* path) {
            if (std::string(path) != avi::TempIndexFile::kName) return;
            ++probes;
            const storage::OpenedFile other =
                storage::openFile("clip.avi", {storage::FileAccess::ReadWrite, storage::FileLinks::Follow,
                                               storage::FileCreation::Existing, storage::FileLock::Exclusive});
            lockedEveryTime = lockedEveryTime && other.locked;
            whileEnding = readFile("clip.avi");
            second = runChild({QUORVEL_CLI_PATH, "fix", "clip.avi"});
        };
        RecordingWindow window;
        EXPECT_EQ(fix("clip.avi", window), RebuildOutcome::Fixed);
    }
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(lockedEveryTime) << "another run could take the file while ~temp.idx was still there";
    EXPECT_NE(second.exitStatus, 0) << second.out << second.err;
    EXPECT_NE(second.err.find(kLineFileInUse), std::string::npos) << second.err;
    EXPECT_EQ(readFile("clip.avi"), whileEnding) << "the second run changed nothing";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "clip.avi.undo"}));
}

// Another file renamed onto the name during the run (as a copy or a download
// over the old name does): the run repairs the file it holds, and its undo
// file records that file's identity and old bytes, not the newcomer's.
TEST(Races, TheUndoFileIsOfTheFileTheRunHolds) {
    TempDir dir;
    const Bytes original = damaged();
    Bytes newcomer = original;  // the same size, other bytes
    newcomer[48] ^= 0x5A;
    writeFile("clip.avi", original);
    fs::create_hard_link("clip.avi", "held.avi");  // the run's file, reachable after the rename
    writeFile("newcomer.avi", newcomer);
    RecordingWindow window;
    window.onPump = [](RecordingWindow&, int pump) {
        if (pump == 1) fs::rename("newcomer.avi", "clip.avi");
    };
    EXPECT_EQ(fix("clip.avi", window), RebuildOutcome::Fixed);
    EXPECT_EQ(readFile("clip.avi"), newcomer) << "the newcomer is never written";
    EXPECT_FALSE(readFile("held.avi") == original) << "the held file is repaired";

    EXPECT_EQ(restoreFromUndo("clip.avi").outcome, RestoreOutcome::Refused) << "the undo file is not the newcomer's";
    fs::remove("clip.avi");
    fs::rename("clip.avi.undo", "held.avi.undo");
    const RestoreResult undone = restoreFromUndo("held.avi");
    EXPECT_EQ(undone.outcome, RestoreOutcome::Restored) << undone.status.message();
    EXPECT_TRUE(readFile("held.avi") == original);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"held.avi"});
}

// A recorder still appending: the run looks before the commit's first byte,
// after the scan and again once the undo file is kept, and stops with the
// file as the recorder left it and no undo file.
TEST(Races, AFileStillBeingWrittenIsLeftAsTheWriterLeftIt) {
    const Bytes original = damaged();
    const Bytes more = filled(40000, 'r');
    Bytes left = original;
    append(left, more);
    for (const bool duringUndo : {false, true}) {
        SCOPED_TRACE(duringUndo ? "while the undo file is kept" : "during the scan");
        TempDir dir;
        writeFile("clip.avi", original);
        WatchedDisk disk;
        RecordingWindow window;
        if (duringUndo) {
            disk.onNaming = [&] { appendTo("clip.avi", more); };
        } else {
            window.onPump = [&](RecordingWindow&, int pump) {
                if (pump == 1) appendTo("clip.avi", more);
            };
        }
        RebuildReport report;
        window.name = "clip.avi";
        EXPECT_EQ(runRebuild(window, {}, &report), RebuildOutcome::StillWritten);
        EXPECT_EQ(window.log.back(), kLineStillWritten);
        EXPECT_TRUE(readFile("clip.avi") == left);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << "no undo file, no ~temp.idx";
    }
}

// A file grown past the end the commit leaves, while the commit runs, is not
// reported as fixed: its undo file stays prepared and refuses the grown file.
TEST(Races, AFileGrownDuringTheCommitIsNotCalledFixed) {
    TempDir dir;
    writeFile("clip.avi", damaged());
    struct AppendingDisk final : storage::DiskCalls {
        bool done = false;
        ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos) override {
            const ssize_t r = storage::DiskCalls::pwrite(fd, src, n, pos);
            if (!done && fs::exists("clip.avi.undo")) {  // the commit's first write
                done = true;
                appendTo("clip.avi", filled(1 << 20, 'r'));
            }
            return r;
        }
    } disk;
    storage::setDiskCalls(&disk);
    RecordingWindow window;
    const RebuildOutcome outcome = fix("clip.avi", window);
    storage::setDiskCalls(nullptr);
    EXPECT_TRUE(disk.done);
    EXPECT_EQ(outcome, RebuildOutcome::StillWritten);
    EXPECT_EQ(window.log.back(), kLineStillWritten);
    EXPECT_NE(undoState("clip.avi").availability, UndoAvailability::CanRestore);
}

// Two names of one file, a symbolic link or a hard link: the repair by the
// second name finds the repaired file as it is and keeps no second undo
// file; the undo by the first gives the original back.
TEST(Races, TwoNamesOfOneFileEndWithOneUndoFile) {
    const Bytes original = damaged();
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        TempDir dir;
        writeFile("clip.avi", original);
        if (symbolic) {
            fs::create_symlink("clip.avi", "other.avi");
        } else {
            fs::create_hard_link("clip.avi", "other.avi");
        }
        RecordingWindow first, second;
        EXPECT_EQ(fix("clip.avi", first), RebuildOutcome::Fixed);
        const Bytes repaired = readFile("clip.avi");
        EXPECT_EQ(fix("other.avi", second), RebuildOutcome::Fixed);
        EXPECT_EQ(readFile("clip.avi"), repaired);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "clip.avi.undo", "other.avi"}));
        EXPECT_EQ(restoreFromUndo("clip.avi").outcome, RestoreOutcome::Restored);
        EXPECT_TRUE(readFile("other.avi") == original);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "other.avi"}));
    }
}

}  // namespace
}  // namespace quorvel::rebuild
