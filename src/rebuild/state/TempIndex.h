#pragma once
// "~temp.idx" in the current directory, made safe to share a directory with:
// never opened through a link (a symbolic link, or a file with a second name),
// only a regular file of the user's, readable and writable by its owner only,
// and held under an exclusive lock for the whole run so that a second run in
// the same directory cannot take it over.

#include <memory>
#include <string>
#include <sys/types.h>

#include "storage/Stream.h"

namespace quorvel::rebuild {

class TempIndex {
public:
    // Creates the file, or empties a leftover one once the lock is held.
    // Returns nothing when it cannot be had, and then changes nothing: also
    // when the name holds a link or another user's file.
    [[nodiscard]] static std::unique_ptr<TempIndex> create(const std::string& name);
    ~TempIndex();  // closes, and releases the lock with it

    [[nodiscard]] storage::Stream& stream() noexcept { return *stream_; }

    // Deletes the file while the lock is still held, then closes it.
    void remove();

private:
    TempIndex(std::string name, std::unique_ptr<storage::Stream> stream, dev_t dev, ino_t ino);

    std::string name_;
    std::unique_ptr<storage::Stream> stream_;
    dev_t dev_;
    ino_t ino_;
};

}  // namespace quorvel::rebuild
