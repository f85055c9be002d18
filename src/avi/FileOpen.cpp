#include "avi/FileOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/FileBackend.h"

namespace quorvel::avi {

OpenResult openRegularFile(const std::string& path, OpenMode mode) {
    OpenResult result;
    if (path.empty()) {
        result.error = ENOENT;
        return result;
    }
    // Look before opening, so that a device is never opened at all; O_NONBLOCK
    // keeps a FIFO swapped in meanwhile from blocking, and fstat decides.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    const int flags = (mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = EINVAL;
        ::close(fd);
        return result;
    }
    // Back to blocking I/O: regular files never block anyway.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    result.stream = std::make_unique<Stream>(std::make_unique<FileBackend>(fd));
    return result;
}

}  // namespace quorvel::avi
