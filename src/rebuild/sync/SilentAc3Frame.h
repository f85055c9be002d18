#pragma once
// One AC-3 frame that decodes to silence, in the format of a stream's own
// frames: their sync information and bit stream information, then six audio
// blocks whose bit allocation leaves no mantissa bits (and no dither), so
// every coefficient is zero.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel::rebuild {

// The fields of an AC-3 frame's sync and bit stream information the silent
// frame copies.
struct Ac3Format {
    std::uint8_t fscod = 0;
    std::uint8_t frmsizecod = 0;
    std::uint8_t bsid = 8;
    std::uint8_t bsmod = 0;
    std::uint8_t acmod = 2;
    std::uint8_t cmixlev = 0;
    std::uint8_t surmixlev = 0;
    std::uint8_t dsurmod = 0;
    bool lfeon = false;
    std::uint8_t dialnorm = 31;
    std::uint8_t dialnorm2 = 31;  // acmod 0 (1+1) only
    bool copyrightb = false;
    bool origbs = true;
};

// The format of the AC-3 frame `frame` begins with, or nullopt when it
// begins none (no sync word, a reserved rate or size code, a bsid beyond 8).
[[nodiscard]] std::optional<Ac3Format> readAc3Format(std::span<const std::uint8_t> frame) noexcept;

// The length of a frame of `format` in bytes.
[[nodiscard]] std::uint32_t ac3FrameBytes(const Ac3Format& format) noexcept;

// The silent frame, both CRCs right; nullopt when its coding does not fit
// in a frame of that size (five or more channels at the lowest bit rates).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> silentAc3Frame(const Ac3Format& format);

}  // namespace quorvel::rebuild
