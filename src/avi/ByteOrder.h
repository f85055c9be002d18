#pragma once
// Little-endian loads and stores on raw byte buffers. Every number in an AVI
// file and in the temporary index is little-endian, whatever the host is.

#include <cstddef>
#include <cstdint>

namespace quorvel::avi {

[[nodiscard]] constexpr std::uint16_t loadLE16(const std::uint8_t* p) noexcept {
    return std::uint16_t(p[0] | (p[1] << 8));
}

constexpr void storeLE16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

[[nodiscard]] constexpr std::uint32_t loadLE32(const std::uint8_t* p) noexcept {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

constexpr void storeLE32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

[[nodiscard]] constexpr std::uint64_t loadLE64(const std::uint8_t* p) noexcept {
    return std::uint64_t(loadLE32(p)) | (std::uint64_t(loadLE32(p + 4)) << 32);
}

constexpr void storeLE64(std::uint8_t* p, std::uint64_t v) noexcept {
    storeLE32(p, std::uint32_t(v));
    storeLE32(p + 4, std::uint32_t(v >> 32));
}

}  // namespace quorvel::avi
