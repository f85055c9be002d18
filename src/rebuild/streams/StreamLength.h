#pragma once
// The length a stream header gets from what the new index holds of it.

#include <cstdint>

#include "rebuild/streams/StreamCatalog.h"

namespace quorvel::rebuild {

// The length the header patch writes for an audio stream, from what the new
// index holds of it: its data bytes / dwSampleSize when that is not 0, else
// the number of its chunks.
[[nodiscard]] std::uint32_t audioLength(const StreamTally& tally, std::uint32_t dwSampleSize) noexcept;

}  // namespace quorvel::rebuild
