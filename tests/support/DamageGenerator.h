#pragma once
// Small damaged AVI files made at random from a seed, the same bytes for the
// same seed on every machine: classic files with one or two video streams and
// audio, odd-sized JUNK, index chunks (ix##), grouping lists, garbage of odd
// length between chunks, sizes that wrap, super indexes full of garbage, old
// indexes whole or not, and small OpenDML files; then cut, overwritten with
// invalid data or given wrong header sizes.

#include <cstdint>
#include <string>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct DamagedFile {
    Bytes bytes;
    std::string recipe;  // what was built and done to it, for a failure message
};

[[nodiscard]] DamagedFile generateDamagedAvi(std::uint64_t seed);

}  // namespace quorvel::test
