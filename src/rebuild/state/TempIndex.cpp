#include "rebuild/state/TempIndex.h"

#include <sys/file.h>
#include <sys/stat.h>

#include "storage/FileBackend.h"
#include "storage/PosixFile.h"

namespace quorvel::rebuild {

namespace {

[[nodiscard]] bool sameFile(const std::string& name, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

TempIndex::TempIndex(std::string name, std::unique_ptr<storage::Stream> stream, dev_t dev, ino_t ino)
    : name_(std::move(name)), stream_(std::move(stream)), dev_(dev), ino_(ino) {}

// A run that ends by any path, an escaping error included, leaves no file behind.
TempIndex::~TempIndex() { remove(); }

std::unique_ptr<TempIndex> TempIndex::create(const std::string& name) {
    // Only a file of the user's with no other name is emptied and written:
    // a link at the name, hard or symbolic, leaves the file it leads to alone.
    storage::OpenRequest request;
    request.access = storage::FileAccess::ReadWrite;
    request.links = storage::FileLinks::OwnFileOnly;
    request.creation = storage::FileCreation::CreateOrOpen;
    storage::OpenedFile opened = storage::openFile(name, request);
    if (!opened.fd) return nullptr;
    const int fd = opened.fd.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return nullptr;
    // The name may have been removed or replaced between the open and the lock.
    if (!sameFile(name, st.st_dev, st.st_ino)) return nullptr;
    (void)::fchmod(fd, 0600);
    if (!storage::truncateFile(fd, 0)) return nullptr;

    auto stream = std::make_unique<storage::Stream>(std::make_unique<storage::FileBackend>(opened.fd.release()));
    return std::unique_ptr<TempIndex>(new TempIndex(name, std::move(stream), st.st_dev, st.st_ino));
}

void TempIndex::remove() {
    if (!stream_) return;
    (void)stream_->flush();
    if (sameFile(name_, dev_, ino_)) (void)storage::removeFile(name_);
    stream_.reset();
}

}  // namespace quorvel::rebuild
