#pragma once
// What a stretch of invalid data held when no old index tells: a chunk whose
// size field is wrong while its data are whole (the next valid chunk header
// lies right behind a plausible end), or else an estimate of the lost chunks
// from the stretch's length, each stream's typical chunk size and the
// interleave of the streams on both sides.

#include <optional>
#include <vector>

#include "storage/Stream.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/sync/GapContents.h"
#include "rebuild/sync/OldIndexGap.h"
#include "rebuild/sync/SyncStreams.h"

namespace quorvel::rebuild {

// A wrong size field in front of or at the start of the stretch: the true
// size, and the whole chunks it had hidden, up to the chunk behind the stretch.
[[nodiscard]] std::optional<GapContents> gapFromSizeField(storage::Stream& file, const std::vector<SyncStream>& streams,
                                                          const GapEnds& ends);

// The chunks the stretch held by estimate, from the entries the scan took on
// both sides of it.
[[nodiscard]] std::optional<GapContents> estimateGap(RebuildState& state, const std::vector<SyncStream>& streams,
                                                     const SyncGap& gap, const GapEnds& ends);

}  // namespace quorvel::rebuild
