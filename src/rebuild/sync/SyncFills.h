#pragma once
// The commit's first writes in either layout: what keeps the streams in sync
// inside the movi data.

#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

// What keeps the streams in sync inside the movi data (state.sync.writes):
// the chunks that stand in for lost ones, JUNK over the rest of a stretch,
// size fields mended. False when a write failed.
[[nodiscard]] bool writeSyncFills(RebuildState& state);

}  // namespace quorvel::rebuild
