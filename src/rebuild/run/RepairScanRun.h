#pragma once
// The repair's scan from its start to its end in one call: the one scan loop
// of a repair and a check.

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
// beforeCycle, when given, runs before each cycle (to pump events and show
// progress) and stops the scan by returning true.
[[nodiscard]] ScanEnd runRepairScan(RebuildState& state, WindowOperations& window,
                                    const std::function<bool()>& beforeCycle = {});

}  // namespace quorvel::rebuild
