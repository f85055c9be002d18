/*
 * Opens a path through openFile and wraps the descriptor in a Stream over a FileBackend, passing
 * on the error and lock results.
 */
#include "storage/FileOpen.h"

#include "storage/FileBackend.h"

namespace quorvel::storage {

OpenResult openRegularFile(const std::string& path, OpenMode mode, FileLock lock) {
    OpenRequest request;
    request.access = mode == OpenMode::ReadOnly ? FileAccess::Read : FileAccess::ReadWrite;
    request.lock = lock;
    OpenedFile opened = openFile(path, request);
    OpenResult result;
    result.error = opened.error;
    result.locked = opened.locked;
    if (opened.fd) {
        // Read before release() hands ownership to the FileBackend below.
        result.fd = opened.fd.get();
        result.stream = std::make_unique<Stream>(std::make_unique<FileBackend>(opened.fd.release()));
    }
    return result;
}

}  // namespace quorvel::storage
