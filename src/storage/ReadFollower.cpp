#include "storage/ReadFollower.h"

#include <algorithm>

namespace quorvel::storage {

namespace {

[[nodiscard]] std::uint64_t pageDown(std::uint64_t pos) noexcept { return pos / ReadFollower::kPage * ReadFollower::kPage; }
[[nodiscard]] std::uint64_t pageUp(std::uint64_t pos) noexcept { return pageDown(pos + ReadFollower::kPage - 1); }

}  // namespace

ReadFollower::Decision ReadFollower::onFarRead(std::uint64_t pos, std::uint64_t end) noexcept {
    const bool first = lastEnd_ == std::uint64_t(1) << 63;
    const std::uint64_t runBefore = first ? 0 : lastEnd_ - std::min(lastEnd_, runStart_);
    lastJump_ = first ? 0 : pos >= lastEnd_ ? pos - lastEnd_ : lastEnd_ - pos;
    lastEnd_ = end;
    runStart_ = pos - std::min(pos, runBefore / 2);
    streamFrom_ = runStart_ + kRunBeforeAhead;
    if (runBefore / 2 >= kRunBeforeAhead) return {Kind::Stream, {}};
    // The run behind the jump is expected as long as the one in front of it.
    const Fetch fetch{pageDown(pos), pageUp(std::max(end, pos + runBefore))};
    if (fetch.end - fetch.begin <= kPage) return {Kind::Jump, {}};  // the fault reads it
    return {Kind::Jump, fetch};
}

}  // namespace quorvel::storage
