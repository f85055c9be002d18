#pragma once
// Small AVI files for the window tests, built in code.

#include <cstdint>
#include <string>

#include "support/AviBuilder.h"

namespace quorvel::test {

// A file with one video stream (dwScale 1, the given rate and length) and
// a few frames but no index: what an interrupted recording leaves.
[[nodiscard]] AviParts unindexedClip(std::uint32_t dwLength, std::uint32_t dwRate = 25, int frames = 3);

// The same with 4 bytes of invalid data in front of each frame: a repair adds
// one "Found invalid data at…" line per frame.
[[nodiscard]] AviParts clipWithInvalidData(int frames);

inline void writeClip(const std::string& path, std::uint32_t dwLength, std::uint32_t dwRate = 25, int frames = 3) {
    writeFile(path, buildAvi(unindexedClip(dwLength, dwRate, frames)));
}

}  // namespace quorvel::test
