// The undo file's life under kills: a repair killed at every call that
// changes the disk (the undo file made, written, synced, named, its folder
// synced, the commit's writes, the commit mark), then `undo`, or `fix` and
// `undo`: the original comes back every time, also on OpenDML files whose
// chunks lie past 4 GiB, and on a real recording over 4 GiB.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "avi/PosixFile.h"
#include "avi/AviLayout.h"
#include "inspect/Inspection.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoFile.h"
#include "support/OdmlBuilder.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "UndoHelpers.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

constexpr int kKilled = 77;

// The system's calls, with the process ending at the k-th that changes the
// disk (0: never); counts them.
class DyingDisk final : public avi::DiskCalls {
public:
    explicit DyingDisk(int dieAt) : dieAt_(dieAt) {}
    int points = 0;

    int open(const char* path, int flags, mode_t mode) override {
        if ((flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE) point();
        return DiskCalls::open(path, flags, mode);
    }
    ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos) override {
        point();
        return DiskCalls::pwrite(fd, src, n, pos);
    }
    int ftruncate(int fd, off_t length) override { return point(), DiskCalls::ftruncate(fd, length); }
    int fallocate(int fd, int mode, off_t pos, off_t length) override {
        return point(), DiskCalls::fallocate(fd, mode, pos, length);
    }
    int fsync(int fd) override { return point(), DiskCalls::fsync(fd); }
    int rename(const char* from, const char* to) override { return point(), DiskCalls::rename(from, to); }
    int linkUnnamed(int fd, const char* to) override { return point(), DiskCalls::linkUnnamed(fd, to); }
    int unlink(const char* path) override { return point(), DiskCalls::unlink(path); }

private:
    void point() {
        if (++points == dieAt_) ::_exit(kKilled);
    }
    int dieAt_;
};

RebuildOutcome repair(const std::string& path) {
    const inspect::InspectionResult found = inspect::inspectFile(path);
    RecordingWindow window;
    window.name = path;
    window.scale = found.videoScale;
    window.rate = found.videoRate;
    return runRebuild(window);
}

// The repair of `path` in a child that dies at point k; true when it died there.
bool repairKilledAt(const std::string& path, int k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        DyingDisk disk(k);
        avi::setDiskCalls(&disk);
        (void)repair(path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == kKilled;
}

// How many points a whole repair of `path` has.
int pointsOfRepair(const std::string& path) {
    DyingDisk disk(0);
    avi::setDiskCalls(&disk);
    EXPECT_EQ(repair(path), RebuildOutcome::Fixed);
    avi::setDiskCalls(nullptr);
    return disk.points;
}

// The file's bytes as a digest that holes and written zeros give alike, read
// only where the file has data: cheap for a sparse file of gigabytes.
std::string digest(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "missing";
    const off_t size = ::lseek(fd, 0, SEEK_END);
    UndoChecksum sum;
    std::vector<std::uint8_t> block(1 << 16);
    for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0 && at < size; at = ::lseek(fd, at, SEEK_DATA)) {
        const off_t hole = ::lseek(fd, at, SEEK_HOLE);
        for (; at < hole; at += off_t(block.size())) {
            const std::size_t n = avi::readUpTo(fd, std::uint64_t(at), block.data(), block.size());
            if (std::all_of(block.begin(), block.begin() + long(n), [](std::uint8_t b) { return b == 0; })) continue;
            sum.add(&at, sizeof at);
            sum.add(block.data(), n);
        }
    }
    ::close(fd);
    return std::to_string(size) + ":" + std::to_string(sum.value());
}

// Puts the tests' folders on tmpfs where there is one: the runs killed at
// every point sync hundreds of times, which costs nothing there.
class FoldersInMemory {
public:
    FoldersInMemory() {
        const char* old = std::getenv("TMPDIR");
        if (old) previous_ = old;
        had_ = old != nullptr;
        if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~FoldersInMemory() {
        if (had_) {
            ::setenv("TMPDIR", previous_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    FoldersInMemory(const FoldersInMemory&) = delete;
    FoldersInMemory& operator=(const FoldersInMemory&) = delete;

private:
    std::string previous_;
    bool had_ = false;
};

struct Recording {
    const char* name;
    std::function<void(const std::string&)> make;  // writes the damaged original at the path
    bool large = false;  // gigabytes of data: on disk, and checked in full only at the end
};

// The file's size and its bytes at the regions `undo` keeps: what a repair
// and a restore change.
std::string regionsDigest(const std::string& path, const UndoContents& undo) {
    const avi::OpenedFile f = avi::openFile(path, {});
    UndoChecksum sum;
    std::vector<std::uint8_t> block;
    for (const UndoRegion& r : undo.regions) {
        block.resize(std::size_t(r.length));
        sum.add(block.data(), avi::readUpTo(f.fd.get(), r.pos, block.data(), block.size()));
    }
    return std::to_string(fs::file_size(path)) + ":" + std::to_string(sum.value());
}

// Each run of the repair killed at every point, then (a) undo, (b) fix then
// undo, (c) after a whole repair, a second one killed at every point, then
// undo; and the undo killed at random moments, then run again.
void killAtEveryPoint(const Recording& rec) {
    std::optional<FoldersInMemory> inMemory;
    if (!rec.large) inMemory.emplace();
    TempDir dir;
    const std::string path = dir.file("clip.avi");
    rec.make(path);
    const std::string original = digest(path);
    const int points = pointsOfRepair(path);
    UndoContents regions;
    {
        const avi::OpenedFile undo = avi::openFile(undoFileName(path), {});
        ASSERT_EQ(readUndoContents(undo.fd.get(), regions), "");
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(restoreFromUndo(path).outcome, RestoreOutcome::Restored);
    const double undoSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(digest(path), original);
    // A large file is checked at its regions after each run, in full at the
    // end: a restore writes nothing else, so a wrong byte elsewhere would stay.
    const std::string originalRegions = regionsDigest(path, regions);
    auto same = [&] { return rec.large ? regionsDigest(path, regions) == originalRegions : digest(path) == original; };
    for (int k = 1; k <= points; ++k) {
        for (const char variant : {'a', 'b', 'c'}) {
            const std::string label = std::string(rec.name) + " point " + std::to_string(k) + variant;
            if (variant == 'c') {
                ASSERT_EQ(repair(path), RebuildOutcome::Fixed) << label;
            }
            if (!repairKilledAt(path, k)) continue;  // a merging repair may have fewer points
            fs::remove(avi::TempIndexFile::kName);  // a kill leaves it; the next run empties it
            if (variant == 'b') {
                EXPECT_EQ(repair(path), RebuildOutcome::Fixed) << label;
            }
            const RestoreResult r = restoreFromUndo(path);
            const bool hadUndo = r.outcome == RestoreOutcome::Restored;
            EXPECT_TRUE(hadUndo || r.outcome == RestoreOutcome::NoUndoFile) << label << ": " << r.message;
            EXPECT_TRUE(hadUndo || variant == 'a') << label << ": " << r.message;
            EXPECT_TRUE(same()) << label;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << label;
            if (!same()) rec.make(path);
        }
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0.0, 1.1 * undoSeconds);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(repair(path), RebuildOutcome::Fixed);
        ChildOptions o;
        o.signalAfter = std::chrono::microseconds(long(anywhere(random) * 1e6));
        (void)cli({"undo", path}, o);
        if (fs::exists(undoFileName(path))) {
            EXPECT_EQ(cli({"undo", path}).exitStatus, 0) << rec.name;
        }
        EXPECT_TRUE(same()) << rec.name << " undo killed after " << o.signalAfter->count() << " us";
    }
    EXPECT_EQ(digest(path), original) << rec.name;
}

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
        ASSERT_EQ(repair(path), RebuildOutcome::Fixed);
        // The repair wrote past 4 GiB, and the undo file keeps that.
        const avi::OpenedFile undo = avi::openFile(undoFileName(path), {});
        UndoContents contents;
        ASSERT_EQ(readUndoContents(undo.fd.get(), contents), "");
        EXPECT_GT(contents.regions.back().pos, std::uint64_t(1) << 32);
    }
    killAtEveryPoint({"sparse OpenDML", writeSparseOdml});
}

// A disk that is full from the k-th write on.
class FillingDisk final : public avi::DiskCalls {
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
    avi::setDiskCalls(&full);
    const RestoreResult failed = restoreFromUndo("clip.avi");
    avi::setDiskCalls(nullptr);
    EXPECT_EQ(failed.outcome, RestoreOutcome::Failed);
    EXPECT_NE(failed.message.find("No space left on device"), std::string::npos) << failed.message;
    EXPECT_NE(failed.message.find("run the undo again"), std::string::npos) << failed.message;
    const ChildResult fix = cli({"fix", "clip.avi"});
    EXPECT_EQ(fix.exitStatus, 1);
    EXPECT_NE(fix.err.find("run the undo again"), std::string::npos) << fix.err;
    EXPECT_EQ(restoreFromUndo("clip.avi").outcome, RestoreOutcome::Restored);
    EXPECT_TRUE(readFile("clip.avi") == original);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

// The one real recording over 4 GiB of the suite: 28 s of raw 1080p video
// (4.35 GB) as ffmpeg writes it, cut short by 5 MB, made here and removed after.
TEST(UndoLife, ARealRecordingOver4GiBIsUndoneByteForByteAfterAKillAnywhere) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the gigabyte-sized file is too slow under the sanitizers";
#endif
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    auto make = [](const std::string& path) {
        ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=1920x1080:rate=25 -t 28 "
                             "-c:v rawvideo -pix_fmt bgr24 " + shellQuote(path)), 0);
        resizeFile(path, fs::file_size(path) - 5'000'000);
        ASSERT_GT(fs::file_size(path), std::uint64_t(1) << 32);
    };
    killAtEveryPoint({"real recording", make, true});
}

}  // namespace
}  // namespace quorvel::rebuild
