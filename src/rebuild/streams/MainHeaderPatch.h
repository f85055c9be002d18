#pragma once
// The main header's part of the header patch.

#include <cstdint>

#include "storage/Stream.h"

namespace quorvel::rebuild {

// Sets dwTotalFrames of the main header to totalFrames and, with hasIndex,
// the AVIF_HASINDEX flag (readers ignore an index the flags do not name).
// Returns false when the write failed.
[[nodiscard]] bool patchMainHeader(storage::Stream& aviFile, std::uint32_t totalFrames, bool hasIndex);

}  // namespace quorvel::rebuild
