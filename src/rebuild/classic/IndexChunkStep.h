#pragma once
// How the movi scan steps over an index chunk (an id that contains "ix"). A
// writer's standard index ("ix##" with the header of an index of chunks) is
// stepped over whole by its size; one the file ends inside is where the scan
// ends, so that the new index takes its place instead of landing inside a
// chunk whose size the movi list would still cover. Any other index chunk id
// is stepped over by 16 bytes, unless the file ends before them.

#include <cstdint>

#include "storage/Stream.h"

namespace quorvel::rebuild {

enum class IndexChunkStep {
    Sixteen,  // 16 bytes, whatever the size says
    Whole,    // by its size, to `end`
    Cut,      // the file ends inside it: the scan ends at its id
};

struct IndexChunkJudgement {
    IndexChunkStep step = IndexChunkStep::Sixteen;
    std::uint64_t end = 0;  // with Whole: the file offset behind it and its pad byte
};

// Judges the index chunk whose id lies at `idPos` in a file of `fileSize`
// bytes. Moves the stream.
[[nodiscard]] IndexChunkJudgement judgeIndexChunk(storage::Stream& file, std::uint64_t idPos, std::uint64_t fileSize);

}  // namespace quorvel::rebuild
