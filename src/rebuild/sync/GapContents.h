#pragma once
// What a stretch of invalid data between two chunks held, as worked out from
// the old index or estimated: in file order, the chunks in it that are still
// whole (indexed again, a wrong size field mended) and the runs of destroyed
// bytes with the chunks lost in each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "avi/AviLayout.h"
#include "avi/ChunkId.h"

namespace quorvel::rebuild {

struct LostChunk {
    avi::ChunkId id;
    std::uint32_t size = 0;
};

struct GapPiece {
    // A whole chunk at pos (file offset) with its true size; recordedSize
    // when its size field says otherwise.
    struct Whole {
        std::uint64_t pos = 0;
        avi::ChunkId id;
        std::uint32_t size = 0;
        std::optional<std::uint32_t> recordedSize;
    };
    // Destroyed bytes [from, to) that held `lost`.
    struct Destroyed {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        std::vector<LostChunk> lost;
    };
    std::optional<Whole> whole;  // else destroyed
    Destroyed destroyed;
};

struct GapContents {
    std::string source;  // "old index", "size field", "estimate"
    // The chunk the scan took in front of the stretch, when its size field
    // was wrong: its true size.
    std::optional<std::uint32_t> previousSize;
    std::vector<GapPiece> pieces;
};

// The offset behind a chunk at `offset` (from movi) with `size` data bytes,
// as the scan steps: the sum rounded up to an even number, plus 8.
[[nodiscard]] constexpr std::uint64_t chunkNext(std::uint64_t offset, std::uint32_t size) noexcept {
    const std::uint64_t sum = offset + size;
    return sum + (sum & 1) + avi::kChunkHeaderSize;
}

}  // namespace quorvel::rebuild
