// The file storage reads through a map of a window of the file: what it reads
// must stay what pread would give when the file changes under the map.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "storage/FileBackend.h"
#include "storage/Stream.h"
#include "support/AviBuilder.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

constexpr std::size_t kMiB = 1 << 20;

std::uint8_t patternAt(std::size_t i) { return std::uint8_t(i * 7 + i / 251); }

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = patternAt(i);
    return b;
}

int openRw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) throw std::runtime_error("open " + path);
    return fd;
}

TEST(FileBackend, AFileThatShrinksUnderTheMapReadsToItsNewEnd) {
    TempDir dir;
    const std::string path = dir.file("f");
    writeFile(path, pattern(6 * kMiB));
    storage::FileBackend file(openRw(path));

    std::uint8_t buf[32];
    ASSERT_EQ(file.readAt(kMiB + 5, buf, 16), 16u);  // maps the window around 1 MiB
    EXPECT_EQ(buf[0], patternAt(kMiB + 5));

    const std::size_t newEnd = kMiB + 100;
    ASSERT_EQ(::truncate(path.c_str(), off_t(newEnd)), 0);

    // Pages of the mapped window behind the new end: read as the end.
    EXPECT_EQ(file.readAt(2 * kMiB + 10, buf, 16), 0u);
    // A read across the new end delivers what is left, the rest untouched.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(file.readAt(newEnd - 10, buf, 20), 10u);
    EXPECT_EQ(buf[0], patternAt(newEnd - 10));
    EXPECT_EQ(buf[9], patternAt(newEnd - 1));
    EXPECT_EQ(buf[10], 0xEE);
    EXPECT_EQ(file.readAt(7, buf, 8), 8u);
    EXPECT_EQ(buf[0], patternAt(7));
}

TEST(FileBackend, ReadsSeeWhatWasWrittenAndWhereTheFileGrew) {
    TempDir dir;
    const std::string path = dir.file("f");
    writeFile(path, pattern(3 * kMiB));
    auto stream = std::make_unique<storage::Stream>(std::make_unique<storage::FileBackend>(openRw(path)));

    std::uint8_t buf[8] = {};
    stream->seek(100);
    stream->read(buf, 4);  // the window around offset 0 is mapped now
    stream->seek(104);
    ASSERT_TRUE(stream->write("WXYZ", 4));
    stream->seek(3 * kMiB + 2);  // behind the end: the file grows
    ASSERT_TRUE(stream->write("tail", 4));

    stream->seek(102);
    EXPECT_EQ(stream->read(buf, 6), 6u);
    EXPECT_EQ(std::memcmp(buf + 2, "WXYZ", 4), 0);
    EXPECT_EQ(buf[0], patternAt(102));

    stream->seek(3 * kMiB + 2);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(stream->read(buf, 8), 4u);
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(std::memcmp(buf, "tail", 4), 0);
    EXPECT_EQ(buf[4], 0);
}

// The storage's handler takes only bus errors of its own reads: any other
// still ends the process as it would without it.
TEST(FileBackendDeathTest, ABusErrorElsewhereStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string path = dir.file("f");
    writeFile(path, pattern(64 * 1024));
    const auto faultElsewhere = [&] {
        storage::FileBackend file(openRw(path));
        std::uint8_t buf[4];
        (void)file.readAt(0, buf, 4);  // installs the handler
        const int fd = openRw(path);
        auto* other = static_cast<volatile std::uint8_t*>(::mmap(nullptr, 64 * 1024, PROT_READ, MAP_SHARED, fd, 0));
        // The child dies here before its folder would be removed: remove it now
        // (the descriptors keep the file).
        std::error_code ignored;
        std::filesystem::remove_all(dir.path(), ignored);
        (void)::ftruncate(fd, 0);
        const std::uint8_t sink = other[32 * 1024];
        std::_Exit(sink == 0 ? 0 : 1);  // survived: the fault was swallowed
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own handler, installed first, takes the fault over.
    EXPECT_DEATH(faultElsewhere(), "");
#else
    EXPECT_EXIT(faultElsewhere(), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

}  // namespace
}  // namespace quorvel::test
