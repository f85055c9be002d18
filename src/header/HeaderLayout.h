#pragma once
// Lays a header model out as bytes that fill a given space exactly.

#include <cstdint>
#include <vector>

#include "header/HeaderModel.h"

namespace quorvel::header {

// Bytes from the RIFF header to the movi list: "RIFF", size, "AVI ".
inline constexpr std::uint32_t kRiffHeaderSize = avi::kListHeaderSize;
// "LIST", size, "movi".
inline constexpr std::uint32_t kMoviListHeaderSize = avi::kListHeaderSize;

enum class LayoutFit {
    Fits,
    TooSmall,  // no layout fills the space: `needed` tells the least space that would do
};

struct LaidOut {
    LayoutFit fit = LayoutFit::TooSmall;
    std::vector<std::uint8_t> bytes;  // exactly the space asked for, when it fits
    std::uint64_t needed = 0;         // the size of the smallest layout, its filler included
    std::size_t leftOut = 0;          // optional chunks left out to make it fit
};

// The header list "hdrl" (avih, each strl, the odml list) and a JUNK chunk
// behind it that fills the rest: the bytes from behind the RIFF header (file
// offset 12) to the movi list's "LIST". A rest of 1 to 7 bytes holds no chunk;
// optional chunks are then left out, the last first, until it fits. An odd
// space never fits: every chunk is laid out at an even offset.
[[nodiscard]] LaidOut layOut(const HeaderModel& model, std::uint64_t space);

// The whole head of a file whose first data chunk lies at firstChunkPos: the
// RIFF header, layOut, and the movi list header right in front of the chunk.
[[nodiscard]] LaidOut layOutHead(const HeaderModel& model, std::uint64_t firstChunkPos,
                                 std::uint32_t riffSize, std::uint32_t moviSize);

}  // namespace quorvel::header
