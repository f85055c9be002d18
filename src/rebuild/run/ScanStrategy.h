#pragma once
// How a repair scans and commits one layout of file: the classic movi scan and
// index commit, or the segment scan and OpenDML commit. The layout is decided
// once, before the scan; the state's layout names the strategy that runs.

#include <cstdint>

#include "rebuild/classic/IndexCommit.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

class ScanStrategy {
public:
    virtual ~ScanStrategy() = default;

    // Starts the scan behind the movi list the state has found.
    virtual void begin(RebuildState& state) const = 0;
    virtual void cycle(RebuildState& state, WindowOperations& window) const = 0;
    // True when the scan is over.
    [[nodiscard]] virtual bool over(RebuildState& state) const = 0;
    [[nodiscard]] virtual std::int32_t progress(const RebuildState& state) const noexcept = 0;
    [[nodiscard]] virtual CommitResult commit(RebuildState& state) const = 0;
};

// The strategy of the state's layout.
[[nodiscard]] const ScanStrategy& scanStrategy(const RebuildState& state) noexcept;

// Decides the layout from the file and starts its scan.
void chooseScanStrategy(RebuildState& state);

}  // namespace quorvel::rebuild
