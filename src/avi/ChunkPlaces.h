#pragma once
// Where a scan of chunk headers reads in a chunk, for the read-ahead that an
// index the file holds makes possible.

#include <cstdint>
#include <optional>

#include "storage/KnownReads.h"

namespace quorvel::avi {

// The places a scan of chunk headers reads of the chunk whose header lies at
// `header`: the header with the first data byte, and the byte in front of
// the next chunk, which goes to `tail`; a small chunk's pages are read whole
// anyway, so it is one place.
[[nodiscard]] inline storage::ByteRange chunkPlaces(std::uint64_t header, std::uint32_t size,
                                                    std::optional<storage::ByteRange>& tail) {
    constexpr std::uint64_t kWholeChunk = 8 * 1024;
    const std::uint64_t next = header + 8 + size + (size & 1);
    if (next - header <= kWholeChunk) return {header, next};
    tail = storage::ByteRange{next - 1, next};
    return {header, header + 9};
}

}  // namespace quorvel::avi
