#pragma once
// The walk from the end of the main header (file offset 88) along a chain of
// LIST chunks that hands each stream header ("strl" list whose first
// sub-chunk is "strh") to a visitor.

#include <cstdint>
#include <functional>

#include "avi/AviLayout.h"
#include "storage/Stream.h"

namespace quorvel::avi {

// Called with the block as read and its streamHeaderPos; returns whether the
// walk goes on. It may seek and write the stream.
using StreamHeaderVisitor = std::function<bool(StreamHeaderBlock& block, std::uint32_t streamHeaderPos)>;

enum class WalkEnd { Ended, Stopped };

// Where the walk begins: offset 88, behind a main header of 56 bytes. An
// "avih" chunk of another size that the header list holds whole is read by
// players by its own size, so the walk begins behind it: behind its pad
// byte, or right behind its data where the list begins there.
[[nodiscard]] std::uint32_t walkStartOffset(storage::Stream& file);

// Steps by the recorded sizes, unrounded. Ends (not stopped) at the first chunk
// that is not "LIST", at any read that meets the end of the file, and at any
// step whose sum would wrap past 2^32.
[[nodiscard]] WalkEnd StreamHeaderWalk(storage::Stream& file, const StreamHeaderVisitor& visitor);

}  // namespace quorvel::avi
