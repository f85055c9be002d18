#pragma once
// Opening files for the logic: regular files only, and never blocking.

#include <memory>
#include <string>

#include "avi/Stream.h"

namespace quorvel::avi {

enum class OpenMode {
    ReadOnly,   // "rb": an existing file, for reading
    ReadWrite,  // "rb+": an existing file, for reading and writing, not truncated
};

struct OpenResult {
    std::unique_ptr<Stream> stream;  // empty when the file cannot be opened
    int error = 0;                   // errno of the failure
};

// A directory, FIFO, socket or device, also behind a symbolic link, cannot be
// opened; nor can an empty name.
[[nodiscard]] OpenResult openRegularFile(const std::string& path, OpenMode mode);

}  // namespace quorvel::avi
