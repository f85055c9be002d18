/*
 * Computes the length text by 32-bit integer arithmetic, without zero padding.
 */
#include "inspect/VideoLength.h"

#include <cstdio>

namespace quorvel::inspect {

std::string videoLengthText(std::uint32_t dwLength, std::uint32_t dwRate, std::uint32_t dwScale) {
    // 250 frames at 25/1 give 10 and "0:0:10"; 9000 at 30000/1001 already give 0 here, so "0:0:0".
    const std::uint32_t q = dwLength / dwRate;
    const auto total = static_cast<std::int32_t>(q * dwScale);  // low 32 bits, as signed
    const std::int32_t seconds = total % 60;
    const std::int32_t minutes = (total / 60) % 60;
    const std::int32_t hours = total / 3600;
    char text[40];
    std::snprintf(text, sizeof text, "%d:%d:%d", int(hours), int(minutes), int(seconds));
    return text;
}

}  // namespace quorvel::inspect
