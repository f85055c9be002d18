#pragma once

#include <cstdint>

namespace quorvel::rebuild {

// The gauge value before a cycle: scanOffset / (recordedMoviSize / 100), both
// divisions unsigned and truncating, taken as signed. A movi list recorded
// smaller than 100 bytes shows 0.
[[nodiscard]] constexpr std::int32_t scanProgress(std::uint32_t scanOffset, std::uint32_t recordedMoviSize) noexcept {
    const std::uint32_t divisor = recordedMoviSize / 100;
    return divisor == 0 ? 0 : static_cast<std::int32_t>(scanOffset / divisor);
}

}  // namespace quorvel::rebuild
