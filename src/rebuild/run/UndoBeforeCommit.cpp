#include "rebuild/run/UndoBeforeCommit.h"

#include <cstring>

#include "rebuild/run/CommitStep.h"
#include "rebuild/run/HeadReplacement.h"

namespace quorvel::rebuild {

BeforeCommit prepareCommit(RebuildState& state, const std::string& aviPath, bool keepUndo, storage::Stream* original,
                           const std::vector<storage::WrittenExtent>& alsoWritten) {
    BeforeCommit out;
    const std::unique_ptr<CommitPreview> preview = CommitPreview::run(state);
    if (preview->result() != CommitResult::Done) {
        if (keepUndo && preview->overlay().spillError() != 0) {
            // What the commit writes cannot be known, so neither can its undo.
            out.status = Status::failure(std::string("cannot work out what the repair writes: ") +
                                         std::strerror(preview->overlay().spillError()) + "; nothing was changed");
        }
        return out;
    }
    out.regions = mergeExtents(preview->overlay().extents(), alsoWritten);
    if (!keepUndo) return out;
    UndoPrepared prepared = UndoFile::prepare(aviPath, original ? *original : *state.aviFile, out.regions,
                                              preview->after(), preview->rewritten());
    if (prepared.ok()) {
        out.undo = std::move(prepared).value();
    } else {
        out.status = prepared.status();
    }
    return out;
}

}  // namespace quorvel::rebuild
