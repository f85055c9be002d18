#pragma once
// What super indexes an OpenDML file holds: per stream header list, in file
// order, the entries in use of its "indx", or none where it has no "indx"
// (no chunk, or only a JUNK reservation).

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/Stream.h"

namespace quorvel::rebuild {

[[nodiscard]] std::vector<std::optional<std::uint32_t>> superIndexEntries(storage::Stream& file);

}  // namespace quorvel::rebuild
