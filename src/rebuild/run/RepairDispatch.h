#pragma once
// The rebuild's scan and commit for either layout: the classic movi scan and
// commit, or the segment scan and OpenDML commit.

#include <cstdint>

#include "rebuild/classic/IndexCommit.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

// Decides the layout from the file (before the scan; moviStart is set) and
// starts the segment scan for an OpenDML file.
void beginRepairScan(RebuildState& state);

void repairScanCycle(RebuildState& state, WindowOperations& window);

// True when the scan is over. A classic scan behind which a segment header
// follows is started again as a segment scan (false then).
[[nodiscard]] bool repairScanIsOver(RebuildState& state);

[[nodiscard]] std::int32_t repairProgress(const RebuildState& state) noexcept;

// commitIndex for a classic file, commitOdml for an OpenDML one.
[[nodiscard]] CommitResult commitRepair(RebuildState& state);

}  // namespace quorvel::rebuild
