#pragma once
// The reads a scan of chunk headers makes in the chunks an "idx1" index
// lists (see chunkPlaces), its entries read a block at a time as the reads
// get to them. Its offsets count from the list type "movi" or, as some
// writers have it, from the start of the file: the first entry whose chunk
// is where one of the two puts it decides.

#include <cstdint>
#include <memory>

#include "storage/KnownReads.h"

namespace quorvel::avi {

// idx1Pos: the file offset of the "idx1" id; moviListType: of "movi".
[[nodiscard]] std::unique_ptr<storage::KnownReads> idx1Reads(std::uint64_t idx1Pos, std::uint64_t moviListType);

}  // namespace quorvel::avi
