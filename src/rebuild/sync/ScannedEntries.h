#pragma once
// The entries the scan wrote to the temporary index, read back whatever the
// layout: the classic one's 16 bytes (offsets from movi) or the OpenDML
// one's 20 (file positions).

#include <cstdint>

#include "avi/ChunkId.h"
#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

struct ScannedEntry {
    avi::ChunkId id;
    std::uint32_t flags = 0;
    std::uint64_t pos = 0;  // file offset of the chunk's id
    std::uint32_t size = 0;
};

// Entry number k of the scan.
[[nodiscard]] ScannedEntry scannedEntry(RebuildState& state, std::uint64_t k);

// Writes entry k's flags and size anew.
[[nodiscard]] bool rewriteScannedEntry(RebuildState& state, std::uint64_t k, std::uint32_t flags, std::uint32_t size);

}  // namespace quorvel::rebuild
