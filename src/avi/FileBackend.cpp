#include "avi/FileBackend.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::avi {

FileBackend::~FileBackend() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileBackend::readAt(std::uint64_t pos, void* dst, std::size_t n) {
    auto* out = static_cast<char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_, out + done, n - done, off_t(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;  // end of file, or an error that reads as one
        done += std::size_t(r);
    }
    return done;
}

bool FileBackend::writeAt(std::uint64_t pos, const void* src, std::size_t n) {
    const auto* in = static_cast<const char*>(src);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd_, in + done, n - done, off_t(pos + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += std::size_t(w);
    }
    return true;
}

std::optional<std::uint64_t> FileBackend::size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return std::uint64_t(st.st_size);
}

bool FileBackend::reserve(std::uint64_t end) {
    const auto current = size();
    if (!current) return false;
    if (end <= *current) return true;
    // A file-size limit would only show in a later write.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur) {
        return false;
    }
    // Allocate the blocks behind the end without moving it, so that a full
    // disk shows here, and a run that is killed before its first write leaves
    // the file as it was: zeros behind the end would make a cut last chunk
    // look whole to the next run.
    int kept;
    do {
        kept = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(*current), off_t(end - *current));
    } while (kept != 0 && errno == EINTR);
    if (kept == 0) return true;
    if (errno != EOPNOTSUPP) {
        (void)::ftruncate(fd_, off_t(*current));  // gives back what was allocated
        return false;
    }
    // Where the file system cannot, posix_fallocate extends the file (writing
    // zeros if it must). On failure the file goes back to its former length:
    // nothing of it changed.
    const int rc = ::posix_fallocate(fd_, off_t(*current), off_t(end - *current));
    if (rc == 0) return true;
    (void)::ftruncate(fd_, off_t(*current));
    return false;
}

bool FileBackend::sync() { return ::fsync(fd_) == 0; }

}  // namespace quorvel::avi
