#pragma once
// The format chunk ("strf") behind a stream header, within its strl list.

#include <cstdint>
#include <optional>

#include "storage/Stream.h"

namespace quorvel::avi {

struct StreamFormatChunk {
    std::uint64_t dataPos = 0;   // the first byte of its data
    std::uint32_t size = 0;      // its recorded size
    std::uint32_t strhSize = 0;  // the recorded size of the strh in front of it
    std::uint64_t listEnd = 0;   // where the strl list ends by its recorded size
};

// The chunk behind the strh whose stream header block lies at streamHeaderPos
// (past its pad byte), when it reads as a "strf"; nothing when it does not or
// cannot be read. Whether it lies inside its list is the caller's to judge.
[[nodiscard]] std::optional<StreamFormatChunk> readStreamFormatChunk(storage::Stream& file,
                                                                     std::uint32_t streamHeaderPos);

}  // namespace quorvel::avi
