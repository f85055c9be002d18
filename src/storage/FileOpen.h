#pragma once
// Opening a file the user named as a stream for the logic: regular files
// only, and never blocking.

#include <memory>
#include <string>

#include "storage/PosixFile.h"
#include "storage/Stream.h"

namespace quorvel::storage {

enum class OpenMode {
    ReadOnly,   // "rb": an existing file, for reading
    ReadWrite,  // "rb+": an existing file, for reading and writing, not truncated
};

struct OpenResult {
    std::unique_ptr<Stream> stream;  // empty when the file cannot be opened
    // The stream's descriptor, owned by it: for reads that must reach the very
    // file the stream holds (and its lock), never another one of that name.
    int fd = -1;
    int error = 0;                   // errno of the failure
    bool locked = false;             // another run holds the file's lock
};

// A directory, FIFO, socket or device, also behind a symbolic link, cannot be
// opened; nor can an empty name. With a lock, the stream holds it until it is
// destroyed, and a file another run holds is not opened (`locked`).
[[nodiscard]] OpenResult openRegularFile(const std::string& path, OpenMode mode, FileLock lock = FileLock::None);

}  // namespace quorvel::storage
