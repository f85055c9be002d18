#pragma once
// What a stretch of invalid data held, read from the old idx1 where it covers
// the stretch and agrees with the chunks the scan found on both sides.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "avi/AviLayout.h"
#include "storage/Stream.h"
#include "rebuild/sync/GapContents.h"

namespace quorvel::rebuild {

// The old index, its offsets counted from movi (also where the writer counted
// them from the start of the file).
struct OldIndex {
    std::vector<avi::AVIINDEXENTRY> entries;
    std::unordered_map<std::uint32_t, std::size_t> byOffset;  // the first entry at each offset
};

// The old idx1 chunk at `pos`, as far as the file holds it; nullopt when
// there is none or it holds no entry.
[[nodiscard]] std::optional<OldIndex> readOldIndex(storage::Stream& file, std::uint64_t pos, std::uint32_t moviStart);

// The chunks the scan took on both sides of a stretch, offsets from movi.
struct GapEnds {
    std::uint32_t moviStart = 0;
    std::optional<avi::AVIINDEXENTRY> previous;  // none when the stretch begins the movi list
    avi::AVIINDEXENTRY next;
    std::uint64_t from = 0;  // file offsets of the stretch
    std::uint64_t to = 0;
};

// The id and size field of the chunk header at file offset `pos`.
struct ChunkHeader {
    avi::ChunkId id;
    std::uint32_t size = 0;
};
[[nodiscard]] std::optional<ChunkHeader> readChunkHeaderAt(storage::Stream& file, std::uint64_t pos);

// The stretch's contents as the old index lists them; nullopt when it does
// not list both neighbours, or lists chunks that cannot be where it says.
[[nodiscard]] std::optional<GapContents> gapFromOldIndex(storage::Stream& file, const OldIndex& index,
                                                         const GapEnds& ends);

}  // namespace quorvel::rebuild
