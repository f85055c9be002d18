#pragma once
// The plan that keeps audio and video in sync across the stretches of
// invalid data the scan searched past: for each, what it held (from the old
// index, a wrong size field, or an estimate), and what stands in for what was
// lost. Worked out once after the scan, before the commit writes it.

#include <string>

#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

// Fills state.sync (writes, entries put in, stretches), adds the entries to
// the counts and the tallies, mends the entries the scan took with a wrong
// size in the temporary index, and adds a log line per stretch. Does nothing
// unless state.sync.enabled, and only once.
void planKeepSync(RebuildState& state, WindowOperations& window);

// The log line of one stretch.
[[nodiscard]] std::string keepSyncLine(const SyncStretch& stretch);

}  // namespace quorvel::rebuild
