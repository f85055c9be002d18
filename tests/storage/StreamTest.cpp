/*
 * Tries the stream's reads, seeks and writes over bytes in memory and over a real file, then what
 * needs a file system: a read past 2^31 and the refusal to open anything but a regular file. The
 * parameter of the shared tests picks the storage, so one set of expected values holds for both.
 * They get their stream from make(), and contents() gives the stored bytes back for comparison.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "storage/FileOpen.h"
#include "storage/FilePosition.h"
#include "storage/MemoryBackend.h"
#include "storage/Stream.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::storage {
namespace {

using test::Bytes;

std::unique_ptr<Stream> memoryStream(std::shared_ptr<Bytes> bytes) {
    return std::make_unique<Stream>(std::make_unique<MemoryBackend>(std::move(bytes)));
}

// The same rules hold for a file and for memory.
class StreamRules : public ::testing::TestWithParam<bool> {
protected:
    // With the parameter false the fixture keeps its own pointer to the bytes, which is how
    // contents() sees them later; with true they go through a file in `dir`.
    std::unique_ptr<Stream> make(const Bytes& content) {
        if (!GetParam()) {
            memory = std::make_shared<Bytes>(content);
            return memoryStream(memory);
        }
        test::writeFile(dir.file("f.bin"), content);
        auto r = openRegularFile(dir.file("f.bin"), OpenMode::ReadWrite);
        EXPECT_TRUE(r.stream);
        return std::move(r.stream);
    }
    // The flush comes first, so the result does not depend on when the stream passes its writes
    // on.
    Bytes contents(Stream& s) {
        EXPECT_TRUE(s.flush());
        return GetParam() ? test::readFile(dir.file("f.bin")) : *memory;
    }
    test::TempDir dir;
    // Stays null in the file runs.
    std::shared_ptr<Bytes> memory;
};

TEST_P(StreamRules, ShortReadSetsEndOfFileAndLeavesTheRestOfTheDestination) {
    auto s = make({1, 2, 3, 4, 5});
    std::uint8_t dst[4] = {9, 9, 9, 9};
    // Two of the five bytes are left from position 3, so a read of 4 returns 2 and the last two 9s
    // must survive.
    s->seek(3);
    EXPECT_EQ(s->read(dst, 4), 2u);
    EXPECT_TRUE(s->eof());
    EXPECT_EQ(dst[0], 4);
    EXPECT_EQ(dst[1], 5);
    EXPECT_EQ(dst[2], 9);
    EXPECT_EQ(dst[3], 9);
}

TEST_P(StreamRules, SeekClearsEndOfFileAlsoBeyondTheEnd) {
    auto s = make({1, 2});
    std::uint8_t b = 0;
    s->seek(10);
    s->read(&b, 1);
    EXPECT_TRUE(s->eof());
    // The seek alone clears the flag, although 100 is far behind the end of 2 bytes.
    s->seek(100);
    EXPECT_FALSE(s->eof());
    s->seek(1);
    s->read(&b, 1);
    // Reading exactly the last byte does not set the flag; the next read, which finds nothing,
    // does.
    EXPECT_FALSE(s->eof());
    EXPECT_EQ(b, 2);
    s->read(&b, 1);
    EXPECT_TRUE(s->eof());
}

TEST_P(StreamRules, WriteBeyondTheEndExtendsAndReadsSeeWhatWasWritten) {
    auto s = make({1, 2, 3});
    std::uint8_t r[2] = {};
    s->seek(0);
    s->read(r, 2);  // fills the read window
    // Position 1 was just read, so a stale window would still give 2 there instead of 7.
    s->seek(1);
    ASSERT_TRUE(s->write("\x07", 1));
    // Leaves a gap at positions 3 and 4, which must hold zeros.
    s->seek(5);
    ASSERT_TRUE(s->write("\x08\x09", 2));
    s->seek(0);
    s->read(r, 2);
    EXPECT_EQ(r[1], 7);
    EXPECT_EQ(contents(*s), (Bytes{1, 7, 3, 0, 0, 8, 9}));
}

TEST_P(StreamRules, PositionsAtOrPast4GiBAreBehindTheEnd) {
    auto s = make({1, 2, 3});
    std::uint8_t b = 0x55;
    s->seek(kPositionLimit);
    EXPECT_EQ(s->read(&b, 1), 0u);
    EXPECT_TRUE(s->eof());
    EXPECT_EQ(b, 0x55);
    // The first byte would still lie below the limit, the second would not, so the write must
    // report failure.
    s->seek(kPositionLimit - 1);
    EXPECT_FALSE(s->write("ab", 2));
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, StreamRules, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(Stream, ReadsAnywhereBelow4GiBInASparseFile) {
    test::TempDir dir;
    const std::string name = dir.file("big.bin");
    {
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // The cast comes before the shift because 3 << 30 does not fit a 32-bit int.
        ASSERT_EQ(::pwrite(fd, "Z", 1, off_t(3) << 30), 1);  // 3 GiB: past 2^31
        ::close(fd);
    }
    auto r = openRegularFile(name, OpenMode::ReadOnly);
    ASSERT_TRUE(r.stream);
    std::uint8_t b = 0;
    r.stream->seek(std::uint64_t(3) << 30);
    r.stream->read(&b, 1);
    EXPECT_FALSE(r.stream->eof());
    EXPECT_EQ(b, 'Z');
}

TEST(OpenRegularFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    test::TempDir dir;
    test::writeFile(dir.file("real.avi"), {1});
    // Opening a FIFO that has no writer for reading normally blocks, so an open that waits would
    // hang this test.
    ASSERT_EQ(::mkfifo(dir.file("fifo.avi").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.file("fifo.avi").c_str(), dir.file("link-to-fifo.avi").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("real.avi").c_str(), dir.file("link-to-real.avi").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("gone.avi").c_str(), dir.file("dangling.avi").c_str()), 0);
    std::filesystem::create_directory(dir.file("dir.avi"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockName = dir.file("s.avi");
    // sun_path is a short fixed array; a long temporary folder name fails here instead of
    // overrunning it in strcpy.
    ASSERT_LT(sockName.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockName.c_str());
    // bind is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
        EXPECT_TRUE(openRegularFile(dir.file("real.avi"), mode).stream);
        EXPECT_TRUE(openRegularFile(dir.file("link-to-real.avi"), mode).stream);
        for (const char* name : {"fifo.avi", "link-to-fifo.avi", "dir.avi", "s.avi", "dangling.avi", "missing.avi"}) {
            EXPECT_FALSE(openRegularFile(dir.file(name), mode).stream) << name;
        }
        EXPECT_FALSE(openRegularFile("", mode).stream);
        EXPECT_FALSE(openRegularFile("/dev/null", mode).stream);
    }
    ::close(sock);
}

}  // namespace
}  // namespace quorvel::storage
