/*
 * Opens, reads, writes, allocates, locks and syncs regular files, reporting failure through the
 * return value and errno or an error code. The helpers that change what a disk keeps go through
 * one process-wide object that can be swapped, while pread, stat and the locks call the system
 * directly. Opening depends on the order of its steps: look at the name, open without blocking,
 * check the descriptor itself, return to blocking mode, and take the lock last. The descriptor has
 * an owner as soon as it is opened, so an early return closes it.
 */
#include "storage/PosixFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::storage {

int DiskCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

ssize_t DiskCalls::pwrite(int fd, const void* src, std::size_t n, off_t pos) { return ::pwrite(fd, src, n, pos); }

int DiskCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int DiskCalls::fallocate(int fd, int mode, off_t pos, off_t length) {
    if (mode != 0) return ::fallocate(fd, mode, pos, length);
    // Where the file system cannot allocate, zeros are written.
    const int rc = ::posix_fallocate(fd, pos, length);
    if (rc == 0) return 0;
    // posix_fallocate returns its error instead of setting errno, so it is put there for callers
    // that expect a system call's way of failing.
    errno = rc;
    return -1;
}

int DiskCalls::fsync(int fd) { return ::fsync(fd); }

int DiskCalls::rename(const char* from, const char* to) { return ::rename(from, to); }

int DiskCalls::linkUnnamed(int fd, const char* to) {
    // Through /proc: linkat with AT_EMPTY_PATH needs a privilege.
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // The /proc entry is itself a symbolic link, so it has to be followed to reach the file.
    // ENOENT, as when /proc is not mounted, leads to the second way; other errors, such as EEXIST,
    // are final.
    if (::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    return ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
}

int DiskCalls::unlink(const char* path) { return ::unlink(path); }

namespace {

DiskCalls systemCalls;
DiskCalls* current = &systemCalls;

// The errno for what a name holds when it is not a regular file.
[[nodiscard]] int notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return EISDIR;
    if (S_ISLNK(mode)) return ELOOP;
    return EINVAL;
}

[[nodiscard]] OpenedFile failed(int error) {
    OpenedFile out;
    out.error = error;
    return out;
}

[[nodiscard]] int openFlags(const OpenRequest& request) {
    int flags = (request.access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (request.links == FileLinks::OwnFileOnly) flags |= O_NOFOLLOW;
    if (request.creation == FileCreation::CreateOrOpen) flags |= O_CREAT;
    if (request.creation == FileCreation::CreateOnly) flags |= O_CREAT | O_EXCL;
    return flags;
}

// What fstat of the opened file must show; 0 when it does.
[[nodiscard]] int refusal(const struct stat& st, const OpenRequest& request) {
    if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);
    if (request.links == FileLinks::OwnFileOnly) {
        // No link is left: the name was removed between the open and this check.
        if (st.st_nlink == 0) return ENOENT;
        if (st.st_nlink != 1) return EMLINK;
        if (st.st_uid != ::geteuid()) return EPERM;
    }
    return 0;
}

// A file system without such locks (some network and user-space ones): the
// file is used without the lock rather than not at all.
[[nodiscard]] bool lockUnsupported(int error) {
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

DiskCalls& diskCalls() noexcept { return *current; }

DiskCalls* setDiskCalls(DiskCalls* calls) noexcept {
    // nullptr stands for the system's own calls, so the result can be handed back to this function
    // to restore what was in use.
    DiskCalls* previous = current == &systemCalls ? nullptr : current;
    current = calls ? calls : &systemCalls;
    return previous;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Moving onto itself would otherwise close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OpenedFile openFile(const std::string& path, const OpenRequest& request) {
    if (path.empty()) return failed(ENOENT);
    // Look before opening, so that a device is never opened at all; O_NONBLOCK
    // keeps a FIFO swapped in meanwhile from blocking, and fstat decides.
    struct stat st {};
    const bool follow = request.links == FileLinks::Follow;
    // lstat sees the link itself, so a symbolic link is refused here with ELOOP; stat sees what it
    // leads to.
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) {
        if (!S_ISREG(st.st_mode)) return failed(notRegular(st.st_mode));
        if (request.creation == FileCreation::CreateOnly) return failed(EEXIST);
    } else if (errno != ENOENT || request.creation == FileCreation::Existing) {
        // A missing name gets here only with Existing; the creating modes go on to the open.
        return failed(errno);
    }
    UniqueFd fd(diskCalls().open(path.c_str(), openFlags(request), request.mode));
    if (!fd) return failed(errno);
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    // Checked on the descriptor, because the name may have come to hold something else since the
    // look.
    if (const int e = refusal(st, request)) return failed(e);
    // Back to blocking I/O: regular files never block anyway.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    OpenedFile out;
    // The descriptor is still in fd, not in out, so a refused lock closes it on return.
    if (!lockFile(fd.get(), request.lock) && !lockUnsupported(errno)) {
        out.error = errno;
        out.locked = errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES;
        return out;
    }
    out.fd = std::move(fd);
    return out;
}

OpenedFile openUnnamedIn(const std::string& folder, mode_t mode) {
    if (folder.empty()) return failed(ENOENT);
    OpenedFile out;
    out.fd = UniqueFd(diskCalls().open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!out.fd) out.error = errno;
    return out;
}

bool lockFile(int fd, FileLock lock) {
    if (lock == FileLock::None) return true;
    // Zeroed because an open-file-description lock requires l_pid to be 0.
    struct flock range {};
    range.l_type = lock == FileLock::Shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // the whole file, however it grows
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// After a short count errno tells why: in a file of 100 bytes, 20 asked for at 90 give 10 and
// ENODATA, since the second pread returns 0.
std::size_t readUpTo(int fd, std::uint64_t pos, void* dst, std::size_t n) {
    auto* out = static_cast<char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, out + done, n - done, off_t(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = ENODATA;
        if (r <= 0) break;
        done += std::size_t(r);
    }
    return done;
}

bool readFull(int fd, std::uint64_t pos, void* dst, std::size_t n) { return readUpTo(fd, pos, dst, n) == n; }

bool writeFull(int fd, std::uint64_t pos, const void* src, std::size_t n) {
    const auto* in = static_cast<const char*>(src);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = diskCalls().pwrite(fd, in + done, n - done, off_t(pos + done));
        if (w < 0 && errno == EINTR) continue;
        // A count of zero sets no errno, and going on could repeat the same call for ever.
        if (w == 0) errno = ENOSPC;
        if (w <= 0) return false;
        done += std::size_t(w);
    }
    return true;
}

bool truncateFile(int fd, std::uint64_t length) {
    int rc;
    do {
        rc = diskCalls().ftruncate(fd, off_t(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool allocateFile(int fd, std::uint64_t pos, std::uint64_t length, FileAllocation how) {
    const int mode = how == FileAllocation::KeepSize ? FALLOC_FL_KEEP_SIZE : 0;
    int rc;
    // Only EINTR repeats the call; another errno is left for the caller.
    do {
        rc = diskCalls().fallocate(fd, mode, off_t(pos), off_t(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool syncFile(int fd) { return diskCalls().fsync(fd) == 0; }

bool syncFolderOf(const std::string& path) {
    const UniqueFd folder(diskCalls().open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    return folder && diskCalls().fsync(folder.get()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    return diskCalls().rename(from.c_str(), to.c_str()) == 0;
}

bool linkUnnamedFile(int fd, const std::string& to) { return diskCalls().linkUnnamed(fd, to.c_str()) == 0; }

bool removeFile(const std::string& path) { return diskCalls().unlink(path.c_str()) == 0; }

// The last slash decides: "a/b" gives "a", "/b" gives "/" and "b" gives "."; a trailing slash
// counts too, so "a/" gives "a".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace quorvel::storage
