#pragma once
// Opening an undo file and reading it: who owns it and who may write it, and
// its header and records checked in one pass before anything trusts them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/PosixFile.h"
#include "base/Status.h"
#include "rebuild/undo/UndoLayout.h"

namespace quorvel::rebuild {

struct OpenedUndo {
    storage::UniqueFd fd;     // empty when missing or refused
    bool missing = false;  // nothing at the name
    Status status;         // refused: why it is not used, for the user
};

// Opens the undo file `name`: a regular file with one name, of the running
// user, that no one else may write. Anything else is refused with a reason.
[[nodiscard]] OpenedUndo openUndoFile(const std::string& name, storage::FileAccess access);

// A region as the undo file keeps it, with where its byte strings lie.
struct UndoRegion {
    std::uint64_t pos = 0;
    std::uint64_t length = 0;
    std::uint64_t originalAt = 0;  // partBelow(pos, length, oldLength) bytes
    std::uint64_t beforeAt = 0;    // partBelow(pos, length, sizeBefore) bytes
    std::uint64_t afterAt = 0;     // length bytes
};

struct UndoExtent {
    std::uint64_t pos = 0;
    std::uint64_t length = 0;
};

struct UndoContents {
    UndoHeader header;
    std::vector<UndoExtent> rewritten;  // in file order, not overlapping
    std::vector<UndoRegion> regions;  // in file order, not overlapping
    [[nodiscard]] UndoState state() const noexcept { return UndoState(header.state()); }
};

// Reads and checks the undo file open at fd in time linear in its size: its
// header, its records sorted, not overlapping and inside the file's layout,
// and its lengths and checksum consistent with what follows. A failure
// says what is wrong. `beforeRecords`, when given, judges the header before
// any record is read (against the file it claims, so that what follows is
// read only when the file's size bounds it); its failure is returned as it is.
[[nodiscard]] Status readUndoContents(int fd, UndoContents& out,
                                      const std::function<Status(const UndoHeader&)>& beforeRecords = {});

// The checksum the header keeps of itself (all but the state and this field).
[[nodiscard]] std::uint64_t headerChecksumOf(const UndoHeader& h) noexcept;

}  // namespace quorvel::rebuild
