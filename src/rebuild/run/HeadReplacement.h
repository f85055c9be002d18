#pragma once
// A repair that also replaces the head of the file (a header rebuilt for a
// recording whose own is lost): the run reads and writes the file through an
// overlay that holds the new head, so that a stopped or failed run leaves the
// file as it was; after the commit the overlay's bytes go to the file.

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/OverlayBackend.h"
#include "storage/Stream.h"

namespace quorvel::rebuild {

class HeadReplacement {
public:
    // The file seen with `head` laid over its first bytes; nothing when the
    // overlay cannot hold it (its spill file cannot be written).
    [[nodiscard]] static std::unique_ptr<HeadReplacement> lay(storage::Stream& file, const std::vector<std::uint8_t>& head);

    [[nodiscard]] storage::Stream& stream() noexcept { return *stream_; }
    // Everything the run wrote, the head included, in file order.
    [[nodiscard]] std::vector<storage::WrittenExtent> written() const { return overlay_->extents(); }
    // Writes it into the file and syncs it.
    [[nodiscard]] bool apply();

private:
    explicit HeadReplacement(storage::Stream& file) : file_(file) {}

    storage::Stream& file_;
    std::unique_ptr<storage::Stream> stream_;
    storage::OverlayBackend* overlay_ = nullptr;  // owned by stream_
};

// The union of two sets of extents, as disjoint extents in file order
// (overlapping ones joined; a alone comes back as it is).
[[nodiscard]] std::vector<storage::WrittenExtent> mergeExtents(std::vector<storage::WrittenExtent> a,
                                                           const std::vector<storage::WrittenExtent>& b);

}  // namespace quorvel::rebuild
