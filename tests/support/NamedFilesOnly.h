#pragma once
// The disk of a file system that offers no unnamed files (O_TMPFILE), with
// $TMPDIR set to the current folder for its life: the temporary index then
// has one place, "~temp.idx" in the current folder, and a test can see what
// happens at that name. Each call of the system's passes on to `next`.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>

#include "storage/PosixFile.h"

namespace quorvel::test {

class NamedFilesOnly : public storage::DiskCalls {
public:
    NamedFilesOnly() {
        if (const char* v = std::getenv("TMPDIR")) tmpdir_ = v;
        ::setenv("TMPDIR", ".", 1);
        previous_ = storage::setDiskCalls(this);
    }
    ~NamedFilesOnly() override {
        storage::setDiskCalls(previous_);
        if (tmpdir_) {
            ::setenv("TMPDIR", tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    NamedFilesOnly(const NamedFilesOnly&) = delete;
    NamedFilesOnly& operator=(const NamedFilesOnly&) = delete;

    int open(const char* path, int flags, mode_t mode) override {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return storage::DiskCalls::open(path, flags, mode);
    }

private:
    storage::DiskCalls* previous_ = nullptr;
    std::optional<std::string> tmpdir_;
};

}  // namespace quorvel::test
