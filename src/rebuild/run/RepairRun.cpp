/*
 * Drives one repair from set-up to commit and turns each step's result into a RepairEnd, returning
 * at the first one that fails. The steps hand their work on through the state, so their order is
 * fixed: setUpScan prepares it, the scan loop advances it, and the plan and the commit come after
 * the scan has ended.
 */
#include "rebuild/run/RepairRun.h"

#include "rebuild/run/ScanStart.h"
#include "rebuild/run/ScanStrategy.h"
#include "rebuild/sync/KeepSyncPlan.h"

namespace quorvel::rebuild {

namespace {

enum class ScanEnd { Over, TempWriteFailed, Stopped };

// Decides the layout, then runs cycle after cycle until the scan is over or
// an entry could not be written.
[[nodiscard]] ScanEnd scan(RebuildState& state, WindowOperations& window, const std::function<bool()>& beforeCycle) {
    chooseScanStrategy(state);
    for (;;) {
        if (beforeCycle && beforeCycle()) return ScanEnd::Stopped;
        // The strategy is looked up anew for each call, since cycle and over may change the
        // state's layout; a reference kept across the loop would go on with the classic scan.
        scanStrategy(state).cycle(state, window);
        if (state.tempWriteFailed) return ScanEnd::TempWriteFailed;
        if (scanStrategy(state).over(state)) return ScanEnd::Over;
    }
}

}  // namespace

RepairEnd runRepair(RebuildState& state, storage::Stream& aviFile, storage::Stream& tempFile, WindowOperations& window,
                    const RepairSteps& steps) {
    switch (setUpScan(state, aviFile, tempFile, window, steps.streamTypes)) {
        case ScanSetUp::InvalidFormat: return RepairEnd::InvalidFormat;
        case ScanSetUp::NoMoviList: return RepairEnd::NoMoviList;
        case ScanSetUp::Ready: break;
    }
    state.sync.enabled = steps.keepSync;
    switch (scan(state, window, steps.beforeCycle)) {
        case ScanEnd::Stopped: return RepairEnd::Stopped;
        case ScanEnd::TempWriteFailed: return RepairEnd::TempWriteFailed;
        case ScanEnd::Over: break;
    }
    planKeepSync(state, window);
    // Tested again because the loop's last look at this flag came before the plan.
    if (state.tempWriteFailed) return RepairEnd::TempWriteFailed;
    switch (steps.commit ? steps.commit(state) : scanStrategy(state).commit(state)) {
        case CommitResult::TempWriteFailed: return RepairEnd::TempWriteFailed;
        case CommitResult::FileWriteFailed: return RepairEnd::FileWriteFailed;
        case CommitResult::Done: break;
    }
    return RepairEnd::Done;
}

}  // namespace quorvel::rebuild
