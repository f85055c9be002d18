#pragma once
// Writes of the primitives the commits use.

#include <cstdint>

#include "avi/ByteOrder.h"
#include "storage/Stream.h"

namespace quorvel::avi {

// Writes a little-endian 32-bit value at the stream's position.
[[nodiscard]] inline bool writeLE32(storage::Stream& file, std::uint32_t value) {
    std::uint8_t raw[4];
    storeLE32(raw, value);
    return file.write(raw, 4);
}

}  // namespace quorvel::avi
