#pragma once
// Room for the super indexes of an OpenDML file whose header has none (a
// writer killed before it wrote them leaves only JUNK there): the file's
// header list read into a model, an index reservation added to each stream
// list that lacks one and an odml list if there is none, and the whole laid
// out anew in the same space in front of the movi list, so that no chunk
// moves. Other chunks between the header list and the movi list (an INFO
// list) stay, behind the new JUNK.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/Stream.h"

namespace quorvel::header {

struct SuperIndexNeed {
    bool hasSpace = false;        // the stream list already holds an indx or its reservation
    std::uint32_t slots = 0;      // entries the reservation must hold
    std::array<char, 4> chunkId{};  // dwChunkId of the super index, e.g. "00dc"
};

enum class OdmlRoomResult {
    Laid,
    Unreadable,  // the header list cannot be read into a model
    TooSmall,    // even without optional chunks the header does not fit its space
};

struct OdmlRoom {
    OdmlRoomResult result = OdmlRoomResult::Unreadable;
    std::vector<std::uint8_t> region;  // for file offsets 12 up to the movi list's "LIST"
    std::uint64_t needed = 0;          // with TooSmall: the space the header would need
};

// `needs` has one entry per stream list, in file order; `moviListPos` is the
// offset of the first movi list's "LIST".
[[nodiscard]] OdmlRoom layOutSuperIndexRoom(storage::Stream& file, std::uint64_t moviListPos,
                                            std::span<const SuperIndexNeed> needs);

}  // namespace quorvel::header
