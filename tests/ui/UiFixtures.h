#pragma once
// Small AVI files for the window tests, built in code.

#include <cstdint>
#include <string>

#include "support/AviBuilder.h"

namespace quorvel::test {

// A file with one video stream (dwScale 1, the given rate and length) and
// a few frames but no index: what an interrupted recording leaves.
[[nodiscard]] AviParts unindexedClip(std::uint32_t dwLength, std::uint32_t dwRate = 25, int frames = 3);

inline void writeClip(const std::string& path, std::uint32_t dwLength, std::uint32_t dwRate = 25, int frames = 3) {
    writeFile(path, buildAvi(unindexedClip(dwLength, dwRate, frames)));
}

}  // namespace quorvel::test
