#pragma once
// The step between the scan and the commit: work out what the commit will
// write and, when asked, keep the old bytes there in the undo file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/OverlayBackend.h"
#include "base/Status.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/undo/UndoFile.h"

namespace quorvel::rebuild {

struct BeforeCommit {
    // A failure: the undo file could not be kept and the commit must not run; why, for the user.
    Status status;
    std::unique_ptr<UndoFile> undo;       // kept, when asked for
    std::vector<storage::WrittenExtent> regions;  // what the commit will write; empty when that is unknown
    // The commit would leave the file byte for byte as it is, or change only
    // what readers do not use (see readerChanges): it does not run, and no
    // undo file is kept.
    bool unchanged = false;
    std::uint64_t sizeAfter = 0;  // the file's length as the commit leaves it; 0 when that is unknown
    // The commit must not run: its walks would read its own writes as other
    // structure (ownWritesMisread); the line that says so.
    std::optional<std::string> leftAsItIs;
};

// A commit that would change no byte, or nothing readers use, keeps nothing
// (`unchanged`); one whose walks would misread its own writes does not run
// (`leftAsItIs`). Else, with
// keepUndo, the undo file of aviPath takes the old bytes, read on fileFd (the
// file the run holds); a preview that
// fails on its own shows the failure the commit will meet, and is no reason
// not to run it. A run whose head is replaced reads the file through an
// overlay: `original` is then the file itself, and `alsoWritten` what the
// overlay holds besides the commit's writes.
[[nodiscard]] BeforeCommit prepareCommit(RebuildState& state, const std::string& aviPath, int fileFd, bool keepUndo,
                                         storage::Stream* original = nullptr,
                                         const std::vector<storage::WrittenExtent>& alsoWritten = {});

}  // namespace quorvel::rebuild
