/*
 * Notes an open descriptor's size and modification time, then holds later fstat results against
 * them or a given length; a failed fstat counts as a match.
 */
#include "rebuild/run/WriterWatch.h"

#include <sys/stat.h>

namespace quorvel::rebuild {

WriterWatch::WriterWatch(int fd) : fd_(fd) {
    struct stat st {};
    noted_ = fd >= 0 && ::fstat(fd, &st) == 0;
    size_ = std::uint64_t(st.st_size);
    modified_ = st.st_mtim;
}

bool WriterWatch::unchanged() const {
    if (!noted_) return true;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return true;  // a read error shows at the next read
    return std::uint64_t(st.st_size) == size_ && st.st_mtim.tv_sec == modified_.tv_sec &&
           st.st_mtim.tv_nsec == modified_.tv_nsec;
}

bool WriterWatch::endsAt(std::uint64_t size) const {
    struct stat st {};
    // The modification time is left out here, since the commit's own writes move it.
    return !noted_ || ::fstat(fd_, &st) != 0 || std::uint64_t(st.st_size) == size;
}

}  // namespace quorvel::rebuild
