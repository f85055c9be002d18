#pragma once
// Runs the movi scan over a file in memory, cycle after cycle until it is
// over, the way the rebuild drives it, and collects what it produced.

#include <cstdint>
#include <string>
#include <vector>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct ScanResult {
    std::vector<IndexEntry> entries;  // what went to the temporary index
    std::vector<std::string> log;
    std::uint32_t scanOffset = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t videoFrameCount = 0;
};

// moviStart is the offset of the list type "movi" in `file`. With
// `readStreams`, the streams' keyframe rules are read from the headers first.
[[nodiscard]] ScanResult scanMovi(const Bytes& file, std::uint32_t moviStart, bool readStreams = false);

}  // namespace quorvel::test
