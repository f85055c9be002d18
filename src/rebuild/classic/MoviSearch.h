#pragma once

#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

// Steps from the size field at offset 16 over consecutive top-level chunks
// (from a size at q holding s to q + 8 + s, unrounded) until the 4 bytes
// behind a size are "movi" (in a list behind every stream header the header
// walk finds); then sets moviStart, moviSizeOffset and
// recordedMoviSize, and recordedIndexPos when an old index lies where that
// size puts it. Returns false when a read meets the end of the file or a
// step would wrap past 2^32.
[[nodiscard]] bool findMoviList(RebuildState& state);

}  // namespace quorvel::rebuild
