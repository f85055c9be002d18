#pragma once
// Reads of the primitives the logic uses, keeping the stream's rule that the
// bytes a read cannot deliver stay as they were.

#include <cstdint>

#include "avi/ByteOrder.h"
#include "avi/ChunkId.h"
#include "storage/Stream.h"

namespace quorvel::avi {

// Reads 4 bytes into the id's storage; its fifth byte stays zero.
inline void readChunkId(storage::Stream& file, ChunkId& id) { file.read(id.data(), 4); }

// Reads a little-endian 32-bit value over `value`; undelivered bytes keep theirs.
inline void readSize(storage::Stream& file, std::uint32_t& value) {
    std::uint8_t raw[4];
    storeLE32(raw, value);
    file.read(raw, 4);
    value = loadLE32(raw);
}

}  // namespace quorvel::avi
