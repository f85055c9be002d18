#pragma once
// The movi scan: one cycle handles one data chunk, or one stretch of invalid
// data, with the list headers, "JUNK" chunks and index chunks in front of it.

#include <cstdint>

#include "avi/ChunkId.h"
#include "rebuild/streams/DataChunkId.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

// The keyframe flag a data chunk gets from its first data byte: AVIIF_KEYFRAME
// when bit 0x40 is clear.
[[nodiscard]] std::uint32_t keyframeFlagFromFirstByte(std::uint8_t firstDataByte) noexcept;

void scanCycle(RebuildState& state, WindowOperations& window);

// Whether an old index lies at pos: "idx1", a size that is a whole number of
// entries and a first entry with a data chunk's id, as far as the file holds
// them; not four bytes "idx1" met by chance. Moves the stream.
[[nodiscard]] bool isOldIndexAt(storage::Stream& file, std::uint64_t pos);

// After a cycle: the scan is over at the end of the file or at an old "idx1".
[[nodiscard]] bool scanIsOver(const RebuildState& state) noexcept;

// Where the new index goes, from moviStart, when the scan ended at scanOffset:
// there, or behind a pad byte when scanOffset is odd, so that the index
// follows the movi list where RIFF puts a chunk (at an even offset). The scan
// takes an "idx1" behind such a pad byte as the old index.
[[nodiscard]] std::uint64_t newIndexOffset(std::uint32_t scanOffset) noexcept;

enum class ResyncEnd {
    Pair,      // scanOffset is at the id that the pair ends
    OldIndex,  // scanOffset is at an "idx1" met first; chunkId holds it
    GaveUp,    // no pair is left: aviFile is at the end of the file
};

// Searches from 4 bytes behind the id at scanOffset for 'w' or 'd' followed by
// 'b' or 'c', in blocks of scanBuffer's size, and moves scanOffset to the id
// that pair ends. An old index met before any pair ends the search there: an
// "idx1" that looks like one (a whole number of entries, the first with a data
// chunk's id), or with anyOldIndex any "idx1". Its entries are no chunks.
ResyncEnd resynchronise(RebuildState& state, bool anyOldIndex = false);

}  // namespace quorvel::rebuild
