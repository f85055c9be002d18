/*
 * Shifts a file's whole content by file-system blocks and syncs it before reporting success. The
 * two functions are a pair: the byte count that insertRoomAtStart returns is what
 * removeRoomAtStart needs to undo it. Each opens the path itself and leaves no descriptor open.
 */
#include "header/RoomInsert.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::header {

namespace {

constexpr std::uint64_t kJunkHeader = 8;

}  // namespace

InsertedRoom insertRoomAtStart(const std::string& path, std::uint64_t firstChunkPos, std::uint64_t needed) {
    InsertedRoom out;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = std::string("cannot open it: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return out;
    }
    const std::uint64_t block = st.st_blksize > 0 ? std::uint64_t(st.st_blksize) : 4096;
    // Compared before subtracting, because the unsigned difference would wrap. With needed 2000,
    // firstChunkPos 0 and 4096-byte blocks, 2008 bytes are missing and one block is inserted.
    const std::uint64_t missing = needed + kJunkHeader > firstChunkPos ? needed + kJunkHeader - firstChunkPos : 0;
    out.bytes = (missing + block - 1) / block * block;
    if (::fallocate(fd, FALLOC_FL_INSERT_RANGE, 0, off_t(out.bytes)) != 0 || ::fsync(fd) != 0) {
        // Saved first, since the calls below may change errno.
        const int e = errno;
        out.error = e == EOPNOTSUPP || e == EINVAL ? "its file system cannot insert room at the start of a file"
                                                   : std::string("inserting room failed: ") + std::strerror(e);
        ::close(fd);
        return out;
    }
    ::close(fd);
    out.ok = true;
    return out;
}

bool removeRoomAtStart(const std::string& path, std::uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes only whole blocks here, and the range must end before the end of the file.
    const bool ok = ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, off_t(bytes)) == 0 && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    // Restored because close may overwrite the value the caller reads.
    errno = e;
    return ok;
}

}  // namespace quorvel::header
