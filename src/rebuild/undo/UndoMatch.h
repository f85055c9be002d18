#pragma once
// Whether the file in front of an undo file is one it can have been left
// with: the same file (device, inode and, where the file system keeps it,
// birth time, so that a new file that got a freed inode is told apart), a size the state allows, and in
// every region only bytes that the commit or a restore can have left there.

#include <string>

#include "rebuild/undo/UndoReader.h"

namespace quorvel::rebuild {

// What tells one file from another that has its name later.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t birthTime = 0;  // ns; 0 where the file system does not keep it
    std::uint64_t size = 0;
};

[[nodiscard]] bool identityOf(int fd, FileIdentity& out);

enum class UndoExpectation {
    AsCommitted,     // the commit ended: exactly what it wrote, at the size it left
    AsPrepared,      // the commit may have run in part: each byte as before it or as after it
    AsRestoring,     // a restore may have run in part: the above, or the original bytes
    AsBeforeCommit,  // the commit wrote nothing: every byte as before it, at the size before it
};

[[nodiscard]] UndoExpectation expectationOf(UndoState state) noexcept;

enum class UndoMatch {
    Matches,
    OtherFile,    // another file (device or inode)
    SizeDiffers,
    BytesDiffer,
    CannotRead,
};

// What the header alone tells: the file's identity and a size the state allows.
[[nodiscard]] UndoMatch matchHeader(const UndoHeader& h, int aviFd, UndoExpectation expect);
[[nodiscard]] UndoMatch matchFile(int undoFd, const UndoContents& undo, int aviFd, UndoExpectation expect);

// Reads the undo file at undoFd (readUndoContents) with its header matched
// against the file at aviFd before any record is read; `match` tells a
// mismatch found there (the failure then says nothing more).
[[nodiscard]] Status readUndoFor(int undoFd, int aviFd, UndoContents& out, UndoMatch& match);

// What a mismatch means for the user, about `aviPath`.
[[nodiscard]] std::string mismatchText(UndoMatch match, const std::string& aviPath);

}  // namespace quorvel::rebuild
