#pragma once
// The movi scan: one cycle handles one data chunk, or one stretch of invalid
// data, with the list headers, "JUNK" chunks and index chunks in front of it.

#include <cstdint>

#include "avi/ChunkId.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

// Two digits, then "db", "dc" or "wb".
[[nodiscard]] bool isDataChunkId(const avi::ChunkId& id) noexcept;

// The keyframe flag a data chunk gets from its first data byte: AVIIF_KEYFRAME
// when bit 0x40 is clear.
[[nodiscard]] std::uint32_t keyframeFlagFromFirstByte(std::uint8_t firstDataByte) noexcept;

void scanCycle(RebuildState& state, WindowOperations& window);

// With the stream right behind a data chunk's size field (chunkId and
// chunkSize read): reads its first data byte, or the prefix its stream's
// keyframe rule needs, and returns its flag (AVIIF_KEYFRAME or 0).
[[nodiscard]] std::uint32_t readFirstDataAndKeyframeFlag(RebuildState& state);

// After a cycle: the scan is over at the end of the file or at an old "idx1".
[[nodiscard]] bool scanIsOver(const RebuildState& state) noexcept;

enum class ResyncEnd {
    Pair,      // scanOffset is at the id that the pair ends
    OldIndex,  // scanOffset is at an "idx1" met first; chunkId holds it
    GaveUp,    // no pair is left: aviFile is at the end of the file
};

// Searches from 4 bytes behind the id at scanOffset for 'w' or 'd' followed by
// 'b' or 'c', in blocks of scanBuffer's size, and moves scanOffset to the id
// that pair ends. With stopAtOldIndex, the bytes "idx1" met before any pair
// end the search there instead.
ResyncEnd resynchronise(RebuildState& state, bool stopAtOldIndex = false);

}  // namespace quorvel::rebuild
