#pragma once
// Position arithmetic in one place. The logic computes 32-bit offsets; a file
// position at or past 2^32 lies behind the end of every file the tool handles,
// so sums are taken in 64 bits and a wrap shows as a position past that limit
// instead of landing near the start of the file.

#include <cstdint>
#include <optional>

namespace quorvel::storage {

inline constexpr std::uint64_t kPositionLimit = std::uint64_t(1) << 32;

// base + offset without wrap-around; at or beyond kPositionLimit when it would wrap.
[[nodiscard]] constexpr std::uint64_t filePosition(std::uint32_t base, std::uint32_t offset) noexcept {
    return std::uint64_t(base) + offset;
}

// a + b as a 32-bit value, or nothing when the sum wraps past 2^32.
[[nodiscard]] constexpr std::optional<std::uint32_t> addWithoutWrap(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t sum = a + b;
    if (a >= kPositionLimit || b >= kPositionLimit || sum >= kPositionLimit) return std::nullopt;
    return std::uint32_t(sum);
}

}  // namespace quorvel::storage
