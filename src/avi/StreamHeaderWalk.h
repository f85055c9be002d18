#pragma once
// The walk from file offset 88 along a chain of LIST chunks that hands each
// stream header ("strl" list whose first sub-chunk is "strh") to a visitor.

#include <cstdint>
#include <functional>

#include "avi/AviLayout.h"
#include "storage/Stream.h"

namespace quorvel::avi {

// Called with the block as read and its streamHeaderPos; returns whether the
// walk goes on. It may seek and write the stream.
using StreamHeaderVisitor = std::function<bool(StreamHeaderBlock& block, std::uint32_t streamHeaderPos)>;

enum class WalkEnd { Ended, Stopped };

// Steps by the recorded sizes, unrounded. Ends (not stopped) at the first chunk
// that is not "LIST", at any read that meets the end of the file, and at any
// step whose sum would wrap past 2^32.
[[nodiscard]] WalkEnd StreamHeaderWalk(storage::Stream& file, const StreamHeaderVisitor& visitor);

}  // namespace quorvel::avi
