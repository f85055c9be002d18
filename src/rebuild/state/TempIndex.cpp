#include "rebuild/state/TempIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/file.h>
#include <sys/stat.h>

#include "avi/AviLayout.h"
#include "storage/FileBackend.h"
#include "storage/PosixFile.h"

namespace quorvel::rebuild {

namespace {

[[nodiscard]] bool sameFile(const std::string& name, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

// "~temp.idx" in `folder`; a bare name in the current one.
[[nodiscard]] std::string namedIn(const std::string& folder) {
    if (folder == ".") return avi::TempIndexFile::kName;
    return (folder.back() == '/' ? folder : folder + "/") + avi::TempIndexFile::kName;
}

// A folder a run tries, and how the user knows it.
struct Place {
    std::string folder;
    std::string described;
};

// The folders a run on aviPath tries, in order, each once.
[[nodiscard]] std::vector<Place> placesFor(const std::string& aviPath) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string temporary = tmp && *tmp ? tmp : "/tmp";
    const std::string fileFolder = storage::folderOf(aviPath);
    const Place candidates[] = {{".", "the current folder"},
                                {fileFolder, "the file's folder " + fileFolder},
                                {temporary, "the temporary folder " + temporary}};
    std::vector<Place> out;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const Place& p : candidates) {
        struct stat st {};
        if (::stat(p.folder.c_str(), &st) == 0) {
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
        }
        out.push_back(p);
    }
    return out;
}

}  // namespace

TempIndex::TempIndex(std::string folder, std::string name, std::unique_ptr<storage::Stream> stream, dev_t dev, ino_t ino)
    : folder_(std::move(folder)), name_(std::move(name)), stream_(std::move(stream)), dev_(dev), ino_(ino) {}

// A run that ends by any path, an escaping error included, leaves no file behind.
TempIndex::~TempIndex() { remove(); }

TempIndexMade TempIndex::create(const std::string& aviPath) {
    std::string tried;
    int lastError = 0;
    for (const Place& place : placesFor(aviPath)) {
        const std::string& folder = place.folder;
        storage::OpenedFile unnamed = storage::openUnnamedIn(folder);
        if (unnamed.fd) {
            auto stream = std::make_unique<storage::Stream>(std::make_unique<storage::FileBackend>(unnamed.fd.release()));
            return std::unique_ptr<TempIndex>(new TempIndex(folder, "", std::move(stream), 0, 0));
        }
        errno = unnamed.error;
        if (std::unique_ptr<TempIndex> named = createNamed(namedIn(folder))) {
            named->folder_ = folder;
            return named;
        }
        lastError = errno != 0 ? errno : unnamed.error;
        tried += (tried.empty() ? "" : ", ") + place.described;
    }
    return Status::failure("cannot make the temporary index in " + tried + ": " + storage::errnoText(lastError) +
                           "; make the current folder writable, or set TMPDIR to a writable folder");
}

std::unique_ptr<TempIndex> TempIndex::createNamed(const std::string& name) {
    // Only a file of the user's with no other name is emptied and written:
    // a link at the name, hard or symbolic, leaves the file it leads to alone.
    storage::OpenRequest request;
    request.access = storage::FileAccess::ReadWrite;
    request.links = storage::FileLinks::OwnFileOnly;
    request.creation = storage::FileCreation::CreateOrOpen;
    storage::OpenedFile opened = storage::openFile(name, request);
    if (!opened.fd) {
        errno = opened.error;
        return nullptr;
    }
    const int fd = opened.fd.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return nullptr;
    // The name may have been removed or replaced between the open and the lock.
    if (!sameFile(name, st.st_dev, st.st_ino)) {
        errno = EAGAIN;
        return nullptr;
    }
    (void)::fchmod(fd, 0600);
    if (!storage::truncateFile(fd, 0)) return nullptr;

    auto stream = std::make_unique<storage::Stream>(std::make_unique<storage::FileBackend>(opened.fd.release()));
    return std::unique_ptr<TempIndex>(new TempIndex(storage::folderOf(name), name, std::move(stream), st.st_dev, st.st_ino));
}

void TempIndex::remove() {
    if (!stream_) return;
    (void)stream_->flush();
    if (!name_.empty() && sameFile(name_, dev_, ino_)) (void)storage::removeFile(name_);
    stream_.reset();
}

void removeLeftoverTempIndexes(const std::string& aviPath) {
    for (const Place& place : placesFor(aviPath)) {
        const std::string name = namedIn(place.folder);
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Taken as a run takes it, and so never while a run holds it.
        std::unique_ptr<TempIndex> left = TempIndex::createNamed(name);
        if (left) left->remove();
    }
}

}  // namespace quorvel::rebuild
