#pragma once
// What both scans test in the bytes of a data chunk's id: two digits (the
// stream number), then a pair "db", "dc" or "wb"; the resynchronisation
// searches for the pair's bytes alone ('w' or 'd', then 'b' or 'c').

#include <cstdint>

#include "avi/ChunkId.h"

namespace quorvel::rebuild {

[[nodiscard]] constexpr bool isIdDigit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool isDataPairFirst(std::uint8_t c) noexcept { return c == 'w' || c == 'd'; }
[[nodiscard]] constexpr bool isDataPairSecond(std::uint8_t c) noexcept { return c == 'b' || c == 'c'; }

// Two digits, then "db", "dc" or "wb".
[[nodiscard]] bool isDataChunkId(const avi::ChunkId& id) noexcept;

}  // namespace quorvel::rebuild
