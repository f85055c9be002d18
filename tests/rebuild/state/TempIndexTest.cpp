// "~temp.idx" is the repair's own file: a link at its name, hard or symbolic,
// or another user's file there, is never emptied or written; where the name
// is the only place the temporary index can go, the repair then ends with
// "Can not creat temp file" and changes nothing. An unnamed one never meets
// the name at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/state/TempIndex.h"
#include "rebuild/undo/UndoRestore.h"
#include "storage/PosixFile.h"
#include "support/AviBuilder.h"
#include "support/NamedFilesOnly.h"
#include "support/Recording.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

// Runs the whole repair on a clip cut 5 bytes short, with something already standing at kTemp. A
// link there must end the run with the files unchanged, while the user's own ordinary file must
// not hinder it. Names are relative, so the TempDir has to exist before the files are written.
constexpr const char* kTemp = avi::TempIndexFile::kName;

TEST(TempIndex, ALinkAtItsNameLeavesTheFileItLeadsToAlone) {
    Bytes clip = buildAvi(recordingParts(8));
    clip.resize(clip.size() - 5);
    const Bytes precious(5000, 'p');
    struct Case {
        const char* name;
        void (*plant)();
    };
    const Case cases[] = {
        {"hard link", [] { ASSERT_EQ(::link("precious", kTemp), 0); }},
        {"symbolic link", [] { ASSERT_EQ(::symlink("precious", kTemp), 0); }},
        {"dangling symbolic link", [] { ASSERT_EQ(::symlink("nothing-here", kTemp), 0); }},
    };
    for (const Case& c : cases) {
        for (const bool namedOnly : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (namedOnly ? ", no unnamed files" : ", unnamed files"));
            TempDir dir;
            writeFile("clip.avi", clip);
            writeFile("precious", precious);
            ASSERT_EQ(::chmod("precious", 0644), 0);
            c.plant();
            std::optional<NamedFilesOnly> disk;
            if (namedOnly) disk.emplace();
            RecordingWindow window;
            window.name = "clip.avi";
            RebuildReport report;
            const RebuildOutcome outcome = runRebuild(window, {}, &report);
            disk.reset();
            if (namedOnly) {
                // The name is the one place there is: the run makes nothing.
                EXPECT_EQ(outcome, RebuildOutcome::CannotCreateTemp);
                EXPECT_EQ(window.log, std::vector<std::string>{kLineCannotCreateTemp});
                EXPECT_NE(report.tempStatus.message().find("the current folder"), std::string::npos)
                    << report.tempStatus.message();
                EXPECT_EQ(readFile("clip.avi"), clip);
                EXPECT_EQ(dir.entries().size(), 3u) << "no undo file";
            } else {
                // An unnamed temporary index: the name is never looked at.
                EXPECT_EQ(outcome, RebuildOutcome::Fixed);
                EXPECT_EQ(report.tempFolder, ".");
                EXPECT_EQ(dir.entries().size(), 4u) << "the undo file beside the three";
            }
            EXPECT_EQ(readFile("precious"), precious);
            struct stat st {};
            ASSERT_EQ(::stat("precious", &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u);
            EXPECT_FALSE(std::filesystem::exists("nothing-here"));
        }
    }
}

// A disk on which the temporary index cannot be made in some folders (their
// file system read-only, or full), with $TMPDIR at "tmp" for its life.
class FoldersRefusingTemp final : public storage::DiskCalls {
public:
    explicit FoldersRefusingTemp(std::vector<std::string> refused) : refused_(std::move(refused)) {
        ::setenv("TMPDIR", "tmp", 1);
        storage::setDiskCalls(this);
    }
    ~FoldersRefusingTemp() override {
        storage::setDiskCalls(nullptr);
        ::unsetenv("TMPDIR");
    }
    int open(const char* path, int flags, mode_t mode) override {
        const std::string p = path;
        const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
        const bool named = (flags & O_CREAT) && p.size() >= 9 && p.substr(p.size() - 9) == kTemp;
        if ((unnamed && refused(p)) || (named && refused(storage::folderOf(p)))) {
            errno = EROFS;
            return -1;
        }
        return storage::DiskCalls::open(path, flags, mode);
    }

private:
    [[nodiscard]] bool refused(const std::string& folder) const {
        return std::find(refused_.begin(), refused_.end(), folder) != refused_.end();
    }
    std::vector<std::string> refused_;
};

// Where the current folder takes no temporary index, it goes beside the file,
// then into $TMPDIR; where none takes it, the report names every folder tried.
TEST(TempIndex, FallsBackToTheFilesFolderThenTheTemporaryFolder) {
    Bytes clip = buildAvi(recordingParts(8));
    clip.resize(clip.size() - 5);
    struct Case {
        const char* name;
        std::vector<std::string> refused;
        std::string madeIn;  // empty: nowhere
    };
    const Case cases[] = {
        {"the current folder", {}, "."},
        {"beside the file", {"."}, "media"},
        {"the temporary folder", {".", "media"}, "tmp"},
        {"nowhere", {".", "media", "tmp"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory("media");
        std::filesystem::create_directory("tmp");
        writeFile("media/clip.avi", clip);
        RecordingWindow window;
        window.name = "media/clip.avi";
        RebuildReport report;
        RebuildOutcome outcome;
        {
            const FoldersRefusingTemp disk(c.refused);
            RebuildOptions noUndo;  // an undo file beside the file would meet the same refusal
            noUndo.keepUndo = false;
            outcome = runRebuild(window, noUndo, &report);
        }
        if (c.madeIn.empty()) {
            EXPECT_EQ(outcome, RebuildOutcome::CannotCreateTemp);
            EXPECT_EQ(window.log, std::vector<std::string>{kLineCannotCreateTemp});
            EXPECT_EQ(report.tempStatus.message(),
                      "cannot make the temporary index in the current folder, the file's folder media, the temporary "
                      "folder tmp: Read-only file system; make the current folder writable, or set TMPDIR to a "
                      "writable folder");
            EXPECT_EQ(readFile("media/clip.avi"), clip);
        } else {
            EXPECT_EQ(outcome, RebuildOutcome::Fixed);
            EXPECT_EQ(report.tempFolder, c.madeIn);
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "tmp"}));
        EXPECT_TRUE(std::filesystem::is_empty("tmp"));
    }

    // A file in the current folder: that folder is tried once.
    TempDir dir;
    std::filesystem::create_directory("tmp");
    writeFile("clip.avi", clip);
    RecordingWindow window;
    window.name = "clip.avi";
    RebuildReport report;
    {
        const FoldersRefusingTemp disk({".", "tmp"});
        EXPECT_EQ(runRebuild(window, {}, &report), RebuildOutcome::CannotCreateTemp);
    }
    EXPECT_EQ(report.tempStatus.message().rfind("cannot make the temporary index in the current folder, the "
                                                "temporary folder tmp: ", 0),
              0u)
        << report.tempStatus.message();
}

// A run that holds "~temp.idx" keeps it: a second run that has no other place
// for its temporary index does not start, and leaves the first's file alone.
TEST(TempIndex, ASecondRunInTheSameFolderWaitsItsTurn) {
    TempDir dir;
    Bytes clip = buildAvi(recordingParts(8));
    clip.resize(clip.size() - 5);
    writeFile("clip.avi", clip);
    const NamedFilesOnly disk;
    std::unique_ptr<TempIndex> first = TempIndex::createNamed(kTemp);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->stream().write("held", 4) && first->stream().flush());
    RecordingWindow window;
    window.name = "clip.avi";
    EXPECT_EQ(runRebuild(window), RebuildOutcome::CannotCreateTemp);
    EXPECT_EQ(readFile(kTemp), (Bytes{'h', 'e', 'l', 'd'}));
    EXPECT_EQ(readFile("clip.avi"), clip);
    first->remove();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

// What a killed run leaves where it had no unnamed file: the next repair or
// undo of any file there removes it; one that a run holds stays.
TEST(TempIndex, AKilledRunsTempIndexIsRemovedByTheNextFixOrUndo) {
    Bytes clip = buildAvi(recordingParts(8));
    clip.resize(clip.size() - 5);
    for (const bool byUndo : {false, true}) {
        SCOPED_TRACE(byUndo ? "undo" : "fix");
        TempDir dir;
        writeFile("clip.avi", clip);
        if (byUndo) {
            RecordingWindow window;
            window.name = "clip.avi";
            ASSERT_EQ(runRebuild(window), RebuildOutcome::Fixed);
        }
        writeFile(kTemp, Bytes(3000, 'x'));
        if (byUndo) {
            EXPECT_EQ(restoreFromUndo("clip.avi").outcome, RestoreOutcome::Restored);
        } else {
            RecordingWindow window;
            window.name = "clip.avi";
            EXPECT_EQ(runRebuild(window), RebuildOutcome::Fixed);
            std::filesystem::remove("clip.avi.undo");
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
    }
}

// The 3000-byte leftover has a single link and the running user as owner, so even mode 0666 does
// not stop the repair.
TEST(TempIndex, ALeftoverOfTheUsersOwnIsEmptiedAndRemoved) {
    TempDir dir;
    Bytes clip = buildAvi(recordingParts(8));
    clip.resize(clip.size() - 5);
    writeFile("clip.avi", clip);
    writeFile(kTemp, Bytes(3000, 'x'));
    ASSERT_EQ(::chmod(kTemp, 0666), 0);
    RecordingWindow window;
    window.name = "clip.avi";
    EXPECT_EQ(runRebuild(window), RebuildOutcome::Fixed);
    EXPECT_FALSE(std::filesystem::exists(kTemp));
}

}  // namespace
}  // namespace quorvel::rebuild
