/*
 * Drives the dispatched scan steps in a loop.
 */
#include "rebuild/run/RepairScanRun.h"

#include "rebuild/run/RepairDispatch.h"

namespace quorvel::rebuild {

ScanEnd runRepairScan(RebuildState& state, WindowOperations& window, const std::function<bool()>& beforeCycle) {
    beginRepairScan(state);
    for (;;) {
        if (beforeCycle && beforeCycle()) return ScanEnd::Stopped;
        repairScanCycle(state, window);
        // Tested before repairScanIsOver, so that a failed write in the last cycle does not end as
        // Over.
        if (state.tempWriteFailed) return ScanEnd::TempWriteFailed;
        if (repairScanIsOver(state)) return ScanEnd::Over;
    }
}

}  // namespace quorvel::rebuild
