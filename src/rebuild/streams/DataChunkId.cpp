/*
 * Accepts an id whose text, once known to be long enough, starts with two digits and which
 * contains a data pair.
 */
#include "rebuild/streams/DataChunkId.h"

#include <string_view>

namespace quorvel::rebuild {

bool isDataChunkId(const avi::ChunkId& id) noexcept {
    const std::string_view t = id.text();
    if (t.size() < 2 || !isIdDigit(std::uint8_t(t[0])) || !isIdDigit(std::uint8_t(t[1]))) return false;
    return id.contains("db") || id.contains("dc") || id.contains("wb");
}

}  // namespace quorvel::rebuild
