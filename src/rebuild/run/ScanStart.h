#pragma once
// The start of the scan over the movi list: the list found, the temporary
// index's header written and the counts set to their first values.

#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

enum class ScanStart {
    Ready,
    NoMoviList,       // "Can not find movi list"; nothing was written
    TempWriteFailed,  // the header could not be written; tempWriteFailed is set
};

// Finds the movi list, writes "idx1" and the recorded movi size at the start
// of the temporary index, and sets the scan to the movi list's first chunk.
// The layout is decided by the caller afterwards (beginRepairScan).
[[nodiscard]] ScanStart startScan(RebuildState& state);

}  // namespace quorvel::rebuild
