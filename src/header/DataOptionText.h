#pragma once
// The values a user gives for a header from the data, as text: the frame
// rate (--fps) and the audio format (--audio). The command line and the
// window read them here, so that both build the same header.

#include <optional>
#include <string_view>

#include "header/HeaderFromData.h"

namespace quorvel::header {

// "25", "12.5" (25/2), "30000/1001"; 23.976, 29.97 and 59.94 (also with
// trailing zeros) are the NTSC rates 24000/1001, 30000/1001 and 60000/1001.
// Other decimals are kept exact and reduced. Nothing for 0, above 1000 fps
// or other text.
[[nodiscard]] std::optional<Rational> parseFrameRate(std::string_view text);

// "pcm:RATE:CHANNELS:BITS" (bits 8, 16, 24, 32) or "aac:RATE:CHANNELS"
// (AAC-LC; 1 to 6 or 8 channels): sets that format in `options` and clears
// the other; false, leaving `options` as it was, for other text.
[[nodiscard]] bool parseAudioFormat(std::string_view text, DataOptions& options);

}  // namespace quorvel::header
