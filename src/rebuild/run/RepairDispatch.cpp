/*
 * Forwards each step of a repair to the strategy for the state's layout, looked up anew on each
 * call so that a switch in mid-scan takes effect at the next one.
 */
#include "rebuild/run/RepairDispatch.h"

#include "rebuild/run/ScanStrategy.h"

namespace quorvel::rebuild {

void beginRepairScan(RebuildState& s) { chooseScanStrategy(s); }

void repairScanCycle(RebuildState& s, WindowOperations& window) { scanStrategy(s).cycle(s, window); }

bool repairScanIsOver(RebuildState& s) { return scanStrategy(s).over(s); }

std::int32_t repairProgress(const RebuildState& s) noexcept { return scanStrategy(s).progress(s); }

CommitResult commitRepair(RebuildState& s) { return scanStrategy(s).commit(s); }

}  // namespace quorvel::rebuild
