#include "ui/LockProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::ui {

bool heldByAnotherRun(const std::string& path) {
    // Non-blocking, so that a FIFO under the name cannot hang the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool held = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A read lock conflicts only with the exclusive lock of a repair or an undo.
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    }
    ::close(fd);
    return held;
}

}  // namespace quorvel::ui
