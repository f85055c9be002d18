/*
 * Exercises the POSIX file layer on real files in a temporary folder, by relative names. Opening
 * is tested through tables of requests and the errno or lock result each must give. Whole writes
 * are tested by swapping in a DiskCalls whose pwrite is interrupted and short, and unnamed files
 * by linking them to a taken and then a free name. The tables depend on their order and on
 * descriptors closing when an OpenedFile goes out of scope.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/PosixFile.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::storage {
namespace {

using test::Bytes;

OpenRequest own(FileCreation creation) {
    OpenRequest request;
    request.access = FileAccess::ReadWrite;
    request.links = FileLinks::OwnFileOnly;
    request.creation = creation;
    return request;
}

// Leaves links and creation at their defaults, so only access and lock differ between the opens of
// the lock test.
OpenRequest locked(FileAccess access, FileLock lock) {
    OpenRequest request;
    request.access = access;
    request.lock = lock;
    return request;
}

TEST(PosixFile, AFileQuorvelMakesIsNeverOpenedThroughALink) {
    test::TempDir dir;
    test::writeFile("other", {1, 2, 3});
    ASSERT_EQ(::symlink("other", "symlink"), 0);
    // Raises the link count of the file itself to two, which is how a hard link can be told from a
    // file with a single name.
    ASSERT_EQ(::link("other", "hardlink"), 0);
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::filesystem::create_directory("folder");
    struct Case {
        const char* name;
        FileCreation creation;
        int error;  // 0: opens
    };
    // The rows for "new" build on each other: it is missing, then created, then refused by
    // CreateOnly because it exists, then opened. A symbolic link must give ELOOP even with
    // CreateOnly, where a plain open with O_CREAT and O_EXCL would report EEXIST.
    const Case cases[] = {
        {"symlink", FileCreation::CreateOrOpen, ELOOP},
        {"symlink", FileCreation::CreateOnly, ELOOP},
        {"hardlink", FileCreation::CreateOrOpen, EMLINK},
        {"hardlink", FileCreation::Existing, EMLINK},
        {"fifo", FileCreation::CreateOrOpen, EINVAL},
        {"folder", FileCreation::CreateOrOpen, EISDIR},
        {"new", FileCreation::Existing, ENOENT},
        {"new", FileCreation::CreateOnly, 0},
        {"new", FileCreation::CreateOnly, EEXIST},
        {"new", FileCreation::CreateOrOpen, 0},
        {"", FileCreation::CreateOrOpen, ENOENT},
    };
    for (const Case& c : cases) {
        const OpenedFile opened = openFile(c.name, own(c.creation));
        EXPECT_EQ(bool(opened.fd), c.error == 0) << c.name;
        EXPECT_EQ(opened.error, c.error) << c.name;
    }
    // Only the owner may read or write a file created this way.
    struct stat st {};
    ASSERT_EQ(::stat("new", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::readFile("other"), (Bytes{1, 2, 3}));

    // A name the user gave may be a symbolic link to the recording.
    EXPECT_TRUE(openFile("symlink", OpenRequest{}).fd);
    // A FIFO is refused even where links are allowed; a plain open of one can block until the
    // other end is opened.
    EXPECT_EQ(openFile("fifo", OpenRequest{}).error, EINVAL);
}

TEST(PosixFile, TheLockKeepsASecondRunOffTheFileUntilTheFirstCloses) {
    test::TempDir dir;
    test::writeFile("f.avi", {1});
    struct Case {
        FileLock held;
        FileLock wanted;
        bool granted;
    };
    // Only two shared locks go together. The last row is granted because the lock is advisory: an
    // open that asks for no lock is not held up by one.
    const Case cases[] = {
        {FileLock::Exclusive, FileLock::Exclusive, false},
        {FileLock::Exclusive, FileLock::Shared, false},
        {FileLock::Shared, FileLock::Exclusive, false},
        {FileLock::Shared, FileLock::Shared, true},
        {FileLock::Exclusive, FileLock::None, true},
    };
    const auto name = [](FileLock l) {
        return l == FileLock::Exclusive ? "exclusive" : l == FileLock::Shared ? "shared" : "none";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("held ") + name(c.held) + ", wanted " + name(c.wanted));
        OpenedFile first = openFile("f.avi", locked(FileAccess::ReadWrite, c.held));
        EXPECT_TRUE(first.fd);
        if (!first.fd) continue;
        // Another descriptor, in the same process: a lock of its own.
        const OpenedFile second = openFile("f.avi", locked(FileAccess::ReadWrite, c.wanted));
        EXPECT_EQ(bool(second.fd), c.granted);
        // The flag tells a refusal because of the lock from any other failure to open.
        EXPECT_EQ(second.locked, !c.granted);
        // Assigning an empty UniqueFd closes the first descriptor and with it the lock. In the
        // granted rows the second descriptor is still open here, so the third open must also get
        // along with that one.
        first.fd = UniqueFd();
        EXPECT_TRUE(openFile("f.avi", locked(FileAccess::ReadWrite, c.wanted)).fd) << "released with the descriptor";
    }
}

// Writes of at most a few bytes, every other call interrupted first.
class StingyDisk final : public DiskCalls {
public:
    ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos) override {
        // Odd calls fail with EINTR and write nothing; even ones really write, but three bytes at
        // most.
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return DiskCalls::pwrite(fd, src, std::min<std::size_t>(n, 3), pos);
    }
    int calls = 0;
};

TEST(PosixFile, WholeWritesThroughInterruptedAndShortCalls) {
    test::TempDir dir;
    StingyDisk disk;
    DiskCalls* previous = setDiskCalls(&disk);
    OpenedFile f = openFile("f", own(FileCreation::CreateOnly));
    ASSERT_TRUE(f.fd);
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_TRUE(writeFull(f.fd.get(), 5, data.data(), data.size()));
    setDiskCalls(previous);
    // Ten bytes go out as 3, 3, 3 and 1, four writes with an interrupted call in front of each,
    // which makes eight.
    EXPECT_EQ(disk.calls, 8);
    // The write began at offset 5 of an empty file, so the bytes in front of it read as zeros.
    Bytes expected(5, 0);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(test::readFile("f"), expected);
    Bytes back(20, 0xee);
    // The file ends at 15, so a read of six from 10 finds five. readFull treats that as a failure
    // with ENODATA, while readUpTo returns the count.
    EXPECT_FALSE(readFull(f.fd.get(), 10, back.data(), 6)) << "five bytes only";
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(readUpTo(f.fd.get(), 10, back.data(), 6), 5u);
}

TEST(PosixFile, AnUnnamedFileGetsItsNameOnlyWhenTheNameIsFree) {
    test::TempDir dir;
    OpenedFile f = openUnnamedIn(".");
    ASSERT_TRUE(f.fd);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    const Bytes data{7, 7};
    ASSERT_TRUE(writeFull(f.fd.get(), 0, data.data(), data.size()));
    test::writeFile("taken", {1});
    // A name in use is refused rather than replaced, and the descriptor can still be linked under
    // another name afterwards.
    EXPECT_NE(diskCalls().linkUnnamed(f.fd.get(), "taken"), 0);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(diskCalls().linkUnnamed(f.fd.get(), "named"), 0);
    // The new name is an entry of the folder, so the folder has to be synced for the name to last.
    EXPECT_TRUE(syncFolderOf("named"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"named", "taken"}));
    EXPECT_EQ(test::readFile("named"), data);
    EXPECT_EQ(test::readFile("taken"), Bytes{1});
}

TEST(PosixFile, FolderOfAPath) {
    EXPECT_EQ(folderOf("f.avi"), ".");
    // The root keeps its slash; cutting at the last slash alone would leave an empty path.
    EXPECT_EQ(folderOf("/f.avi"), "/");
    EXPECT_EQ(folderOf("a/b/f.avi"), "a/b");
}

}  // namespace
}  // namespace quorvel::storage
