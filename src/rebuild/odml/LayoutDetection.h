#pragma once
// Which layout a file has, from what it holds: OpenDML when a stream header
// list has an "indx" super index or a segment (RIFF "AVIX" with its LIST
// "movi") follows the first RIFF; classic otherwise. A writer killed before
// its end leaves the header as it began (indx as JUNK, RIFF sizes 0 or
// 0xFFFFFFFF), so the header alone does not decide.

#include <cstdint>
#include <optional>

#include "storage/Stream.h"
#include "rebuild/state/OdmlScanState.h"

namespace quorvel::rebuild {

// Before the scan: a super index, or a segment header where the first RIFF's
// size says it ends.
[[nodiscard]] FileLayout detectLayout(storage::Stream& file);

// After a classic scan that ended at `scanEnd` (an old "idx1" there is stepped
// over, when it lies whole in the file): true when a segment header lies
// within a short distance behind, as writers put the second segment right
// behind the first one's idx1. Leaves the stream as it found it. Gives the
// header's position.
[[nodiscard]] std::optional<std::uint64_t> segmentFollows(storage::Stream& file, std::uint64_t scanEnd);

// True when a segment header follows the chain of index and JUNK chunks
// ("ix##", "idx1", "JUNK") that begins at `pos`, as at the end of a first
// segment whose super indexes a writer had not yet named. Leaves the stream
// as it found it: it runs between two cycles of the classic scan. Gives the
// header's position.
[[nodiscard]] std::optional<std::uint64_t> segmentBehindIndexes(storage::Stream& file, std::uint64_t pos);

}  // namespace quorvel::rebuild
