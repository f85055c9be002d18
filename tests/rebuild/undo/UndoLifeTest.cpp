// The undo file's life under kills: a repair killed at every call that
// changes the disk (the undo file made, written, synced, named, its folder
// synced, the commit's writes, the commit mark), then `undo`, or `fix` and
// `undo`: the original comes back every time, also on OpenDML files whose
// chunks lie past 4 GiB (a real recording over 4 GiB: UndoRealFileTest).

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "storage/PosixFile.h"
#include "avi/AviLayout.h"
#include "inspect/Inspection.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoFile.h"
#include "support/OdmlBuilder.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "UndoHelpers.h"
#include "UndoKills.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

TEST(UndoLife, ARepairKilledAtEveryPointIsUndoneOrRepairedAndUndone) {
    const Recording recordings[] = {
        {"index behind the old end", [](const std::string& p) { writeFile(p, cutRecording(3000)); }},
        {"index over the old one", [](const std::string& p) { writeFile(p, staleIndexRecording(3000)); }},
    };
    for (const Recording& r : recordings) killAtEveryPoint(r);
}

// A sparse OpenDML file whose last segments lie past 4 GiB, cut short in the last one.
void writeSparseOdml(const std::string& path) {
    OdmlParts parts;
    parts.segments = 3;
    parts.framesPerSegment = 40;
    parts.gapBytes = 2'300'000'000u;
    parts.gapSegment = 1;
    const OdmlFileLayout layout = writeOdmlFile(path, parts);
    resizeFile(path, layout.size - 1500);
}

TEST(UndoLife, ASparseOdmlFilePast4GiBIsUndoneByteForByteAfterAKillAnywhere) {
    {
        TempDir dir;
        const std::string path = dir.file("clip.avi");
        writeSparseOdml(path);
        ASSERT_GT(fs::file_size(path), std::uint64_t(1) << 32);
        ASSERT_EQ(repairFile(path), RebuildOutcome::Fixed);
        // The repair wrote past 4 GiB, and the undo file keeps that.
        const storage::OpenedFile undo = storage::openFile(undoFileName(path), {});
        UndoContents contents;
        ASSERT_EQ(readUndoContents(undo.fd.get(), contents).message(), "");
        EXPECT_GT(contents.regions.back().pos, std::uint64_t(1) << 32);
    }
    killAtEveryPoint({"sparse OpenDML", writeSparseOdml});
}

// A disk that is full from the k-th write on.
class FillingDisk final : public storage::DiskCalls {
public:
    explicit FillingDisk(int fullAt) : fullAt_(fullAt) {}
    ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos) override {
        if (++writes_ >= fullAt_) {
            errno = ENOSPC;
            return -1;
        }
        return DiskCalls::pwrite(fd, src, n, pos);
    }

private:
    int fullAt_;
    int writes_ = 0;
};

TEST(UndoLife, AnUndoOnAFullDiskSaysHowToFinishAndTheNextOneDoes) {
    const FoldersInMemory inMemory;
    TempDir dir;
    const Bytes original = staleIndexRecording(3000);  // the undo writes its old index back
    repairOnce(original, true);
    // The first write marks the undo file restoring; the second is the file's.
    FillingDisk full(2);
    storage::setDiskCalls(&full);
    const RestoreResult failed = restoreFromUndo("clip.avi");
    storage::setDiskCalls(nullptr);
    EXPECT_EQ(failed.outcome, RestoreOutcome::Failed);
    EXPECT_NE(failed.status.message().find("No space left on device"), std::string::npos) << failed.status.message();
    EXPECT_NE(failed.status.message().find("run the undo again"), std::string::npos) << failed.status.message();
    // The file is still the repaired one: a fix finds nothing to do and
    // leaves the undo file as it is, marked as being restored.
    const Bytes undoFile = readFile("clip.avi.undo");
    const ChildResult fix = cli({"fix", "clip.avi"});
    EXPECT_EQ(fix.exitStatus, 0) << fix.out << fix.err;
    EXPECT_EQ(readFile("clip.avi.undo"), undoFile);
    EXPECT_EQ(restoreFromUndo("clip.avi").outcome, RestoreOutcome::Restored);
    EXPECT_TRUE(readFile("clip.avi") == original);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

}  // namespace
}  // namespace quorvel::rebuild
