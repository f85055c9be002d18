#pragma once
// The commit a repair runs after its scan run over an overlay of the AVI
// file, which tells what the commit would write without writing a byte of
// the file.

#include <memory>
#include <vector>

#include "storage/OverlayBackend.h"
#include "rebuild/classic/IndexCommit.h"
#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

// What the commit would write.
class CommitPreview {
public:
    // Runs the layout's commit with the state's AVI stream seen through an overlay; the
    // stream itself is only read. The temporary index gets its size field, as
    // the commit writes it anyway.
    [[nodiscard]] static std::unique_ptr<CommitPreview> run(RebuildState& state);

    [[nodiscard]] CommitResult result() const noexcept { return result_; }
    [[nodiscard]] const storage::OverlayBackend& overlay() const noexcept { return *overlay_; }
    // The file as the commit would leave it.
    [[nodiscard]] storage::Stream& after() noexcept { return *stream_; }
    // The bytes the commit writes more than once, in file order: while it
    // runs they may hold values that are neither the old ones nor the last.
    [[nodiscard]] const std::vector<storage::WrittenExtent>& rewritten() const noexcept { return rewritten_; }

private:
    CommitPreview() = default;

    std::unique_ptr<storage::Stream> stream_;
    storage::OverlayBackend* overlay_ = nullptr;  // owned by stream_
    std::vector<storage::WrittenExtent> rewritten_;
    CommitResult result_ = CommitResult::Done;
};

}  // namespace quorvel::rebuild
