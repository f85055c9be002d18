/*
 * Derives an audio length from a tally, rounding down: 1001 bytes at 4 per sample give 250.
 */
#include "rebuild/streams/StreamLength.h"

#include <algorithm>

namespace quorvel::rebuild {

std::uint32_t audioLength(const StreamTally& tally, std::uint32_t dwSampleSize) noexcept {
    if (dwSampleSize == 0) return tally.chunks;
    return std::uint32_t(std::min<std::uint64_t>(tally.bytes / dwSampleSize, 0xFFFFFFFFu));
}

}  // namespace quorvel::rebuild
