#include "UndoKills.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "storage/PosixFile.h"
#include "inspect/Inspection.h"
#include "rebuild/undo/UndoFile.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "UndoHelpers.h"

namespace quorvel::test {

using namespace quorvel::rebuild;
namespace fs = std::filesystem;

FoldersInMemory::FoldersInMemory() {
    const char* old = std::getenv("TMPDIR");
    if (old) previous_ = old;
    had_ = old != nullptr;
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

FoldersInMemory::~FoldersInMemory() {
    if (had_) {
        ::setenv("TMPDIR", previous_.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

RebuildOutcome repairFile(const std::string& path) {
    RecordingWindow window;
    window.name = path;
    return runRebuild(window);
}

namespace {

constexpr int kKilled = 77;

// The system's calls, with the process ending at the k-th that changes the
// disk (0: never); counts them.
class DyingDisk final : public storage::DiskCalls {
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

// The repair of `path` in a child that dies at point k; true when it died there.
bool repairKilledAt(const std::string& path, int k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        DyingDisk disk(k);
        storage::setDiskCalls(&disk);
        (void)repairFile(path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == kKilled;
}

// How many points a whole repair of `path` has.
int pointsOfRepair(const std::string& path) {
    DyingDisk disk(0);
    storage::setDiskCalls(&disk);
    EXPECT_EQ(repairFile(path), RebuildOutcome::Fixed);
    storage::setDiskCalls(nullptr);
    return disk.points;
}

// The file's size and its bytes at the regions `undo` keeps: what a repair
// and a restore change.
std::string regionsDigest(const std::string& path, const UndoContents& undo) {
    const storage::OpenedFile f = storage::openFile(path, {});
    UndoChecksum sum;
    std::vector<std::uint8_t> block;
    for (const UndoRegion& r : undo.regions) {
        block.resize(std::size_t(r.length));
        sum.add(block.data(), storage::readUpTo(f.fd.get(), r.pos, block.data(), block.size()));
    }
    return std::to_string(fs::file_size(path)) + ":" + std::to_string(sum.value());
}

}  // namespace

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
            const std::size_t n = storage::readUpTo(fd, std::uint64_t(at), block.data(), block.size());
            if (std::all_of(block.begin(), block.begin() + long(n), [](std::uint8_t b) { return b == 0; })) continue;
            sum.add(&at, sizeof at);
            sum.add(block.data(), n);
        }
    }
    ::close(fd);
    return std::to_string(size) + ":" + std::to_string(sum.value());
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
        const storage::OpenedFile undo = storage::openFile(undoFileName(path), {});
        ASSERT_EQ(readUndoContents(undo.fd.get(), regions).message(), "");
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
                ASSERT_EQ(repairFile(path), RebuildOutcome::Fixed) << label;
            }
            if (!repairKilledAt(path, k)) continue;  // a merging repair may have fewer points
            fs::remove(avi::TempIndexFile::kName);  // a kill leaves it; the next run empties it
            if (variant == 'b') {
                EXPECT_EQ(repairFile(path), RebuildOutcome::Fixed) << label;
            }
            const RestoreResult r = restoreFromUndo(path);
            const bool hadUndo = r.outcome == RestoreOutcome::Restored;
            EXPECT_TRUE(hadUndo || r.outcome == RestoreOutcome::NoUndoFile) << label << ": " << r.status.message();
            EXPECT_TRUE(hadUndo || variant == 'a') << label << ": " << r.status.message();
            EXPECT_TRUE(same()) << label;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << label;
            if (!same()) rec.make(path);
        }
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0.0, 1.1 * undoSeconds);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(repairFile(path), RebuildOutcome::Fixed);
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

}  // namespace quorvel::test
