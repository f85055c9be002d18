#pragma once
// The undo file a repair keeps beside the AVI file ("NAME.avi.undo"): the old
// bytes of every region the commit writes and the file's old length, written
// and synced before the commit's first byte. After several repairs it keeps
// what the file held before the first one. Deleting it accepts the repairs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/OverlayBackend.h"
#include "avi/Stream.h"

namespace quorvel::rebuild {

[[nodiscard]] std::string undoFileName(const std::string& aviPath);

class UndoFile;

struct UndoPrepared {
    std::unique_ptr<UndoFile> file;  // empty on failure
    std::string error;               // why, for the user
};

class UndoFile {
public:
    // Keeps the old bytes of `regions` of `aviFile` (the file at aviPath,
    // still as it was) in the undo file, merged with the one an earlier
    // repair left, and syncs it and its folder. Fails, leaving everything as
    // it was, when the name holds anything but a regular file, when an earlier
    // undo file does not match the file or was being restored, or when the
    // file cannot be written.
    // insertedAtStart: bytes inserted at the start of the file before the
    // repair (aviFile has them); a restore removes them after the regions.
    [[nodiscard]] static UndoPrepared prepare(const std::string& aviPath, avi::Stream& aviFile,
                                              const std::vector<avi::WrittenExtent>& regions,
                                              std::uint64_t insertedAtStart = 0);
    ~UndoFile();
    UndoFile(const UndoFile&) = delete;
    UndoFile& operator=(const UndoFile&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // After a commit that ended: records the file's size and a checksum of
    // the regions as they now are, so that a restore sees any later change.
    [[nodiscard]] bool markCommitted(avi::Stream& aviFile);
    // After a commit that failed: when the file is still as it was before it,
    // a new undo file goes again and a merged one is marked committed. The
    // file is read afresh: a failed write breaks the commit's stream.
    void settleAfterFailure();

    struct Region {
        std::uint64_t pos;
        std::uint64_t length;
    };

private:
    UndoFile(std::string aviPath, std::string name, int fd, std::vector<Region> regions, bool merged,
             std::uint64_t sizeBefore, std::uint64_t checksumBefore);

    std::string aviPath_;
    std::string name_;
    int fd_;
    std::vector<Region> regions_;  // every region it keeps, in file order
    bool merged_;                  // an earlier repair's undo file was merged in
    std::uint64_t sizeBefore_;     // the file's size and checksum before this repair's commit
    std::uint64_t checksumBefore_;
};

enum class RestoreOutcome {
    Restored,    // the file holds its old bytes and length again; the undo file is gone
    NoUndoFile,  // nothing to undo
    Refused,     // nothing was changed (the file changed after the repair, or the undo file is not usable)
    Failed,      // a write failed; running the undo again finishes it
};

struct RestoreResult {
    RestoreOutcome outcome = RestoreOutcome::Failed;
    std::string message;  // why, for the user
};

// Puts the file at aviPath back as it was before the first repair that the
// undo file belongs to, then removes the undo file. Safe to repeat after it
// was cut short at any point.
[[nodiscard]] RestoreResult restoreFromUndo(const std::string& aviPath);

}  // namespace quorvel::rebuild
