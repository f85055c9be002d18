#pragma once
// The reads a scan of chunk headers makes in the parts of a file that a
// writer's standard indexes ("ix##") list: per chunk its header with the
// first data byte, and the last byte in front of the next chunk. The
// entries are read a block at a time as the reads get to them, so that the
// memory stays the same whatever the size of the index; the streams'
// indexes are merged into file order.

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/KnownReads.h"

namespace quorvel::avi {

// positions[s]: the file offsets of the "ix##" ids of stream s's standard
// indexes, in the order of its super index. An index that is not a standard
// index of chunks ends its stream's places.
[[nodiscard]] std::unique_ptr<storage::KnownReads> stdIndexReads(std::vector<std::vector<std::uint64_t>> positions);

}  // namespace quorvel::avi
