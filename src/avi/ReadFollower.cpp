/*
 * Sorts each read by its gap from the last read's end and by the run's length: near reads follow
 * or stream, far ones jump, or stream when half the run before was long enough.
 */
#include "avi/ReadFollower.h"

#include <algorithm>

namespace quorvel::avi {

namespace {

[[nodiscard]] std::uint64_t pageDown(std::uint64_t pos) noexcept { return pos / ReadFollower::kPage * ReadFollower::kPage; }
[[nodiscard]] std::uint64_t pageUp(std::uint64_t pos) noexcept { return pageDown(pos + ReadFollower::kPage - 1); }

}  // namespace

ReadFollower::Decision ReadFollower::onRead(std::uint64_t pos, std::size_t n) noexcept {
    const std::uint64_t end = pos + std::max<std::size_t>(n, 1);
    const std::uint64_t gap = pos >= lastEnd_ ? pos - lastEnd_ : lastEnd_ - pos;
    // A near read backwards can end before runStart_; the run then counts as 0.
    const std::uint64_t runBefore = lastEnd_ - std::min(lastEnd_, runStart_);
    const bool far = !started_ || gap > kNearGap;
    started_ = true;
    lastEnd_ = end;
    if (far) {
        // Half the old length carries over: after a run of 80 bytes, a far read at 1000 puts
        // runStart_ at 960.
        runStart_ = pos - std::min(pos, runBefore / 2);
        if (runBefore / 2 >= kRunBeforeAhead) return {Kind::Stream, {}};
        // The run behind the jump is expected as long as the one in front of it.
        const Fetch fetch{pageDown(pos), pageUp(std::max(end, pos + runBefore))};
        if (fetch.end - fetch.begin <= kPage) return {Kind::Jump, {}};  // the fault reads it
        return {Kind::Jump, fetch};
    }
    return {end - std::min(end, runStart_) >= kRunBeforeAhead ? Kind::Stream : Kind::Follow, {}};
}

}  // namespace quorvel::avi
