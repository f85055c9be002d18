#pragma once
// The keyframe flag of a data chunk, from its first data bytes, as both
// scans give it to the entries of the new index.

#include <cstdint>

#include "avi/ChunkId.h"
#include "rebuild/streams/StreamCatalog.h"
#include "storage/Stream.h"

namespace quorvel::rebuild {

// With `file` right behind the size field of the data chunk `id` of
// `chunkSize` bytes: reads its first data byte into firstDataByte, or the
// prefix its stream's keyframe rule needs, and returns its flag
// (AVIIF_KEYFRAME or 0).
[[nodiscard]] std::uint32_t readFirstDataAndKeyframeFlag(storage::Stream& file, const StreamCatalog& streams,
                                                         const avi::ChunkId& id, std::uint32_t chunkSize,
                                                         std::uint8_t& firstDataByte);

}  // namespace quorvel::rebuild
