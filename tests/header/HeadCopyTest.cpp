// The copy behind --output: a new head, then the file's bytes from a position
// on, written through the file calls. The new name shows only the whole,
// synced copy: after a failure or a power cut at any write or sync there is
// no file at it or the whole copy, and the source is as it was.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <sys/stat.h>

#include "header/HeadPlan.h"
#include "storage/FileOpen.h"
#include "storage/PosixFile.h"
#include "support/AviBuilder.h"
#include "support/PowerLossDisk.h"
#include "support/TempDir.h"

namespace quorvel::header {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

using Folder = std::map<std::string, Bytes>;

constexpr const char* kSource = "source.avi";
constexpr const char* kCopy = "copy.avi";
constexpr std::uint64_t kFrom = 100;

Bytes sourceBytes() {
    Bytes b(3000);
    // Neighbouring bytes differ, so a tail copied from a position slightly off does not compare
    // equal.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

const Bytes kHead(48, 0xAB);

// 48 bytes of head and 2900 of the source, 2948 in all.
Bytes expectedCopy() {
    const Bytes src = sourceBytes();
    Bytes out = kHead;
    out.insert(out.end(), src.begin() + long(kFrom), src.end());
    return out;
}

// Opens the source anew for each copy and read-only, through the same replaceable file calls that
// the copy uses.
Status copy(const std::string& to = kCopy) {
    storage::OpenResult opened = storage::openRegularFile(kSource, storage::OpenMode::ReadOnly);
    if (!opened.stream) return Status::failure("cannot open the source");
    return writeHeadAndTail(*opened.stream, kHead, kFrom, to);
}

// The folder's files by name; a symbolic link as "-> " and where it points.
Folder folderNow() {
    // A link is recorded by its target and not followed: a link to nothing could not be read, and
    // a link that was replaced by an equal file would go unnoticed.
    Folder out;
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string target = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : "";
        out[e.path().filename().string()] = e.is_symlink() ? Bytes(target.begin(), target.end()) : readFile(e.path());
    }
    return out;
}

// Passes every call on to the calls it replaced; the ones a test changes are overridden.
class CallsOver : public storage::DiskCalls {
public:
    // Installs itself on construction and puts the previous calls back on destruction. Objects may
    // be stacked, but must go in the reverse order of their making, as locals do, or the wrong
    // calls would be restored. Copying is ruled out because a copy would restore a second time.
    CallsOver() : previous_(storage::setDiskCalls(this)) {}
    ~CallsOver() override { storage::setDiskCalls(previous_); }
    CallsOver(const CallsOver&) = delete;
    CallsOver& operator=(const CallsOver&) = delete;

    int open(const char* path, int flags, mode_t mode) override { return below().open(path, flags, mode); }
    ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos) override {
        return below().pwrite(fd, src, n, pos);
    }
    int fsync(int fd) override { return below().fsync(fd); }
    int linkUnnamed(int fd, const char* to) override { return below().linkUnnamed(fd, to); }
    int unlink(const char* path) override { return below().unlink(path); }

protected:
    // With nothing installed before, the calls go to the base class's own implementation.
    [[nodiscard]] storage::DiskCalls& below() noexcept { return previous_ ? *previous_ : system_; }

private:
    storage::DiskCalls* previous_;
    storage::DiskCalls system_;
};

// A folder that takes no unnamed file (FAT, some network file systems).
class NoUnnamedFiles final : public CallsOver {
public:
    int open(const char* path, int flags, mode_t mode) override {
        // Compares all the bits: on Linux O_TMPFILE includes those of O_DIRECTORY, so a plain
        // non-zero test would also refuse the opening of a folder.
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return below().open(path, flags, mode);
    }
};

// The disk fills at the second write.
class FullAtSecondWrite final : public CallsOver {
public:
    ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos) override {
        // Fails exactly one call. The first write has gone through by then, so the file already
        // holds bytes when the error comes.
        if (++writes_ == 2) {
            errno = ENOSPC;
            return -1;
        }
        return below().pwrite(fd, src, n, pos);
    }

private:
    int writes_ = 0;
};

// Records the calls' order: a name is made lasting only after the bytes behind it.
class Order final : public CallsOver {
public:
    int fsync(int fd) override {
        // fsync gets only a descriptor, so the file's type is asked for to tell a folder from a
        // file.
        struct stat st {};
        (void)::fstat(fd, &st);
        calls.push_back(S_ISDIR(st.st_mode) ? "sync folder" : "sync file");
        return below().fsync(fd);
    }
    int linkUnnamed(int fd, const char* to) override {
        calls.push_back("link");
        return below().linkUnnamed(fd, to);
    }
    int open(const char* path, int flags, mode_t mode) override {
        if (flags & O_CREAT) calls.push_back("create");
        return below().open(path, flags, mode);
    }
    std::vector<std::string> calls;
};

enum class FolderKind { TakesUnnamedFiles, TakesNone };

// Runs each test in both kinds of folder. The first kind needs a temporary folder whose file
// system really takes unnamed files, since nothing stands in for it here.
class HeadCopy : public ::testing::TestWithParam<FolderKind> {
protected:
    void SetUp() override {
        if (GetParam() == FolderKind::TakesNone) noUnnamed_ = std::make_unique<NoUnnamedFiles>();
    }
    // The calls a test body installs are locals and gone by now, so these come off last, in the
    // order that stacking needs.
    void TearDown() override { noUnnamed_.reset(); }

    TempDir dir_;
    std::unique_ptr<NoUnnamedFiles> noUnnamed_;
};

TEST_P(HeadCopy, WritesTheHeadThenTheTailReadableByAllAndSyncsTheNameAfterTheBytes) {
    writeFile(kSource, sourceBytes());
    // Lets group write through on purpose: a file created with 0666 would end as 0664 and fail the
    // check for 0644, which a usual mask of 022 would hide.
    const mode_t oldMask = ::umask(002);
    // Lies on top of NoUnnamedFiles when that is installed. It sees the refused O_TMPFILE open
    // too, but records nothing for it.
    Order order;
    const Status s = copy();
    ::umask(oldMask);
    // Checked only after the mask is back, because a failed ASSERT leaves the function at once and
    // would pass the mask on to later tests.
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(folderNow(), (Folder{{kSource, sourceBytes()}, {kCopy, expectedCopy()}}));
    struct stat st {};
    ASSERT_EQ(::stat(kCopy, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    const std::vector<std::string> unnamed = {"sync file", "link", "sync folder"};
    const std::vector<std::string> named = {"create", "sync file", "sync folder"};
    // The unnamed file's O_TMPFILE open carries no O_CREAT.
    EXPECT_EQ(order.calls, GetParam() == FolderKind::TakesUnnamedFiles ? unnamed : named);
}

TEST_P(HeadCopy, ATakenNameIsRefusedAndLeftAsItWas) {
    writeFile(kSource, sourceBytes());
    writeFile("other.avi", Bytes{1, 2, 3});
    struct Case {
        const char* name;
        void (*make)();
    };
    // The links catch a copy that opens the name without O_EXCL: it would overwrite other.avi or
    // create missing.avi through the link.
    const Case cases[] = {
        {"a file", [] { writeFile(kCopy, Bytes{9, 9}); }},
        {"a link to another file", [] { fs::create_symlink("other.avi", kCopy); }},
        {"a link to nothing", [] { fs::create_symlink("missing.avi", kCopy); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const Folder before = folderNow();
        const Status s = copy();
        EXPECT_EQ(s.message(), std::string("cannot create ") + kCopy + ": File exists");
        EXPECT_EQ(folderNow(), before);
        EXPECT_FALSE(fs::exists("missing.avi"));
        // Removes the link itself and not its target, so other.avi is still there for the next
        // case.
        fs::remove(kCopy);
    }
}

TEST_P(HeadCopy, AFailedWriteLeavesNoFileAtTheName) {
    writeFile(kSource, sourceBytes());
    FullAtSecondWrite full;
    const Status s = copy();
    EXPECT_EQ(s.message(), std::string("cannot write ") + kCopy + ": " + storage::errnoText(ENOSPC));
    // In a folder without unnamed files the name already existed when the write failed, so the
    // copy has to remove it again.
    EXPECT_EQ(folderNow(), (Folder{{kSource, sourceBytes()}}));
}

INSTANTIATE_TEST_SUITE_P(Folders, HeadCopy,
                         ::testing::Values(FolderKind::TakesUnnamedFiles, FolderKind::TakesNone),
                         [](const auto& info) {
                             return std::string(info.param == FolderKind::TakesUnnamedFiles ? "UnnamedFiles"
                                                                                            : "NoUnnamedFiles");
                         });

// Syncs cost nothing here: the power-loss disk keeps what they would make last.
class FreeSyncs final : public CallsOver {
public:
    int fsync(int) override { return 0; }
};

// One uncut run counts the points at which power can fail. Then the copy is repeated with a cut at
// each of them, and what the disk kept is compared with the only two folders allowed.
TEST(HeadCopyPowerLoss, AtEveryPointTheNameHoldsNothingOrTheWholeCopy) {
    TempDir dir;
    const Folder start{{kSource, sourceBytes()}};
    const Folder copied{{kSource, sourceBytes()}, {kCopy, expectedCopy()}};
    const FreeSyncs freeSyncs;
    std::mt19937 rng(5);
    int points = 0;
    {
        writeFile(kSource, sourceBytes());
        PowerLossDisk disk(".");
        ASSERT_TRUE(copy().ok());
        points = disk.points();
        // Compares the disk's own record with the real folder; a change made around the file calls
        // would escape the simulated cuts.
        EXPECT_EQ(disk.current(), folderNow()) << "a write or name change passed by the file calls";
        ASSERT_FALSE(disk.trace().empty());
        EXPECT_EQ(disk.trace().back(), "sync folder");
    }
    for (int k = 1; k <= points; ++k) {
        // Random comes twice because the generator moves on between the two, so each cut is tried
        // with two draws.
        for (const Survivors survivors : {Survivors::None, Survivors::All, Survivors::Random, Survivors::Random}) {
            // The round before may have left the whole copy, and a taken name would be refused
            // before the cut is reached.
            fs::remove(kCopy);
            writeFile(kSource, sourceBytes());
            std::string trace;
            {
                PowerLossDisk disk(".");
                disk.loseAt(k);
                // Holds for the last point as well: if the final folder sync is lost, the copy
                // reports failure even though the name may have survived.
                EXPECT_FALSE(copy().ok());
                // Points count from 1, trace entries from 0.
                trace = disk.trace().at(std::size_t(k - 1));
                disk.recover(survivors, rng);
            }
            SCOPED_TRACE("cut at point " + std::to_string(k) + " (" + trace + "), survivors " +
                         std::to_string(int(survivors)));
            const Folder now = folderNow();
            EXPECT_TRUE(now == start || now == copied) << now.size() << " files";
        }
    }
}

}  // namespace
}  // namespace quorvel::header
