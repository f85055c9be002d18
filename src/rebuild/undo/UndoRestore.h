#pragma once
// Taking a repair back: the file put back as it was before the first repair
// its undo file belongs to, and whether a file has an undo file that can do
// that.

#include <string>

#include "base/Status.h"

namespace quorvel::rebuild {

enum class RestoreOutcome {
    Restored,    // the file holds its old bytes and length again; the undo file is gone
    NoUndoFile,  // nothing to undo
    Refused,     // nothing was changed (the file changed after the repair, or the undo file is not usable)
    Failed,      // a write failed; running the undo again finishes it
};

struct RestoreResult {
    RestoreOutcome outcome = RestoreOutcome::Failed;
    Status status;  // what the user is told: what was done, or why not
};

// Puts the file at aviPath back as it was before the first repair that the
// undo file belongs to, then removes the undo file. Holds the file's lock
// while it runs. Safe to repeat after it was cut short at any point.
[[nodiscard]] RestoreResult restoreFromUndo(const std::string& aviPath);

enum class UndoAvailability {
    None,        // no undo file
    CanRestore,  // restoreFromUndo would put the file back
    Refused,     // there is one, but it would be refused (reason says why)
};

struct UndoStatus {
    UndoAvailability availability = UndoAvailability::None;
    Status status;  // Refused: why
};

// What restoreFromUndo would do, found by reading only (no lock, no write).
[[nodiscard]] UndoStatus undoState(const std::string& aviPath);

}  // namespace quorvel::rebuild
