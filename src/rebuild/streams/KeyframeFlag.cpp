#include "rebuild/streams/KeyframeFlag.h"

#include <algorithm>

#include "avi/AviLayout.h"
#include "rebuild/streams/KeyframeRule.h"

namespace quorvel::rebuild {

using avi::AVIINDEXENTRY;

// A rule that needs a prefix of the data reads it in the growing steps of
// kKeyframePrefixSteps, as far as it takes, the first step together with the
// first data byte; the other rules read that byte alone.
std::uint32_t readFirstDataAndKeyframeFlag(storage::Stream& file, const StreamCatalog& streams,
                                           const avi::ChunkId& id, std::uint32_t chunkSize,
                                           std::uint8_t& firstDataByte) {
    const KeyframeRule rule = streams.ruleFor(id);
    if (!needsPrefix(rule) || chunkSize == 0) {
        file.read(&firstDataByte, 1);
        if (needsPrefix(rule)) return 0;  // no data: no picture
        return isKeyWithoutPrefix(rule, firstDataByte, chunkSize) ? AVIINDEXENTRY::AVIIF_KEYFRAME : 0;
    }
    std::uint8_t prefix[kKeyframePrefixMax];
    std::size_t have = 0;
    PrefixVerdict verdict = PrefixVerdict::Undecided;
    for (const std::size_t step : kKeyframePrefixSteps) {
        const std::size_t upTo = std::min<std::size_t>(chunkSize, step);
        if (upTo > have) have += file.read(prefix + have, upTo - have);
        verdict = prefixVerdict(rule, prefix, have, have == chunkSize);
        if (verdict != PrefixVerdict::Undecided || have < upTo || have == chunkSize) break;
    }
    if (have > 0) firstDataByte = prefix[0];
    return verdict == PrefixVerdict::Key ? AVIINDEXENTRY::AVIIF_KEYFRAME : 0;
}

}  // namespace quorvel::rebuild
