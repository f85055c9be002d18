#pragma once
// The temporary index, made safe to share a folder with. Its first place is
// the current folder, as "~temp.idx" without a name where the file system
// offers unnamed files (it then never shows, and goes with the run however the
// run ends), else as "~temp.idx"; where neither can be made there, the AVI
// file's folder, then $TMPDIR (or /tmp), the same way. A named one is never
// opened through a link (a symbolic link, or a file with a second name), only
// a regular file of the user's, readable and writable by its owner only, and
// held under an exclusive lock for the whole run so that a second run in the
// same folder cannot take it over.

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "storage/Stream.h"
#include "base/Status.h"

namespace quorvel::rebuild {

class TempIndex;

// The temporary index, or which folders were tried and why it could be had in none.
using TempIndexMade = Result<std::unique_ptr<TempIndex>>;

class TempIndex {
public:
    // Makes it for a run on the AVI file at aviPath. Where it cannot be had,
    // it changes nothing: also when a name holds a link or another user's file.
    [[nodiscard]] static TempIndexMade create(const std::string& aviPath);
    // Creates "~temp.idx" at `name`, or empties a leftover one once the lock is held.
    [[nodiscard]] static std::unique_ptr<TempIndex> createNamed(const std::string& name);
    ~TempIndex();  // closes, and releases the lock with it

    [[nodiscard]] storage::Stream& stream() noexcept { return *stream_; }
    // The folder it lies in.
    [[nodiscard]] const std::string& folder() const noexcept { return folder_; }

    // Deletes a named one while the lock is still held, then closes it.
    void remove();

private:
    TempIndex(std::string folder, std::string name, std::unique_ptr<storage::Stream> stream, dev_t dev, ino_t ino);

    std::string folder_;
    std::string name_;  // empty: unnamed
    std::unique_ptr<storage::Stream> stream_;
    dev_t dev_;
    ino_t ino_;
};

// Removes a "~temp.idx" that a killed run left in any folder a run on aviPath
// makes it in: only a file of the user's with one name that no run holds.
void removeLeftoverTempIndexes(const std::string& aviPath);

}  // namespace quorvel::rebuild
