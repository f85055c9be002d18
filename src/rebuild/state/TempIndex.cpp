#include "rebuild/state/TempIndex.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/FileBackend.h"

namespace quorvel::rebuild {

namespace {

[[nodiscard]] bool sameFile(const std::string& name, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

TempIndex::TempIndex(std::string name, std::unique_ptr<avi::Stream> stream, dev_t dev, ino_t ino)
    : name_(std::move(name)), stream_(std::move(stream)), dev_(dev), ino_(ino) {}

// A run that ends by any path, an escaping error included, leaves no file behind.
TempIndex::~TempIndex() { remove(); }

std::unique_ptr<TempIndex> TempIndex::create(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;  // never open a device

    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return nullptr;
    auto fail = [fd]() -> std::unique_ptr<TempIndex> {
        ::close(fd);
        return nullptr;
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
    // The name may have been removed or replaced between the open and the lock.
    if (!sameFile(name, st.st_dev, st.st_ino)) return fail();
    if (st.st_uid == ::geteuid()) (void)::fchmod(fd, 0600);
    if (::ftruncate(fd, 0) != 0) return fail();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    auto stream = std::make_unique<avi::Stream>(std::make_unique<avi::FileBackend>(fd));
    return std::unique_ptr<TempIndex>(new TempIndex(name, std::move(stream), st.st_dev, st.st_ino));
}

void TempIndex::remove() {
    if (!stream_) return;
    (void)stream_->flush();
    if (sameFile(name_, dev_, ino_)) ::unlink(name_.c_str());
    stream_.reset();
}

}  // namespace quorvel::rebuild
