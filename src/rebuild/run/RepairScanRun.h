#pragma once
// The repair's scan from its start to its end in one call, for the callers
// that neither pump events nor report progress while it runs.

#include <functional>

#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

enum class ScanEnd {
    Over,
    TempWriteFailed,  // an entry (or the header) could not be written
    Stopped,
};

// After startScan: decides the layout (beginRepairScan), then runs cycle after
// cycle until the scan is over or an entry could not be written.
// stopRequested, when given, is asked before each cycle.
[[nodiscard]] ScanEnd runRepairScan(RebuildState& state, WindowOperations& window,
                                    const std::function<bool()>& stopRequested = {});

}  // namespace quorvel::rebuild
