#pragma once
// Entries put into the scan's entries of an OpenDML file: the temporary
// index moved up behind each place, and the segments' counts grown, so that
// the commit writes the segments' indexes with them as with any other.

#include <cstdint>
#include <vector>

#include "rebuild/state/RebuildState.h"
#include "rebuild/sync/FillLayout.h"

namespace quorvel::rebuild {

struct OdmlInsert {
    std::uint64_t afterEntries = 0;  // behind the first this many entries of the scan
    FillEntry entry;
};

// `inserts` sorted by afterEntries. False when the temporary index could not be written.
[[nodiscard]] bool insertOdmlEntries(RebuildState& state, const std::vector<OdmlInsert>& inserts);

// The segment whose movi list holds file offset pos.
[[nodiscard]] OdmlSegment* segmentAt(OdmlScan& scan, std::uint64_t pos);

}  // namespace quorvel::rebuild
