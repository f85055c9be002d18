#pragma once
// How a commit of either layout ended, for the run to branch on.

namespace quorvel::rebuild {

enum class CommitResult {
    Done,
    TempWriteFailed,  // the temporary index could not be completed; the AVI file is untouched
    FileWriteFailed,  // the AVI file could not be written or synced
};

}  // namespace quorvel::rebuild
