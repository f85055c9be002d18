#pragma once
// The video length text "h:m:s" of a stream header, with the arithmetic the
// window has always shown: a truncating unsigned division first, then the
// product's low 32 bits read as signed seconds.

#include <cstdint>
#include <string>

namespace quorvel::inspect {

// dwRate must not be 0.
[[nodiscard]] std::string videoLengthText(std::uint32_t dwLength, std::uint32_t dwRate, std::uint32_t dwScale);

}  // namespace quorvel::inspect
