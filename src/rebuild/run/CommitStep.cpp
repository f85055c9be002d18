#include "rebuild/run/CommitStep.h"

#include "rebuild/run/RepairDispatch.h"

namespace quorvel::rebuild {

CommitResult runCommit(RebuildState& state) { return commitRepair(state); }

std::unique_ptr<CommitPreview> CommitPreview::run(RebuildState& state) {
    std::unique_ptr<CommitPreview> preview(new CommitPreview);
    auto overlay = std::make_unique<avi::OverlayBackend>(*state.aviFile);
    preview->overlay_ = overlay.get();
    preview->stream_ = std::make_unique<avi::Stream>(std::move(overlay));
    preview->stream_->setPositionLimit(state.aviFile->positionLimit());
    avi::Stream* real = state.aviFile;
    state.aviFile = preview->stream_.get();
    preview->result_ = runCommit(state);
    state.aviFile = real;
    return preview;
}

}  // namespace quorvel::rebuild
