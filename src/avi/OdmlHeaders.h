#pragma once
// Where the OpenDML parts of an AVI file's header list lie: per stream header
// list ("strl", in file order) its stream header block and the space of its
// super index, an "indx" chunk or the "JUNK" chunk a writer reserved for one;
// and the LIST "odml" with its "dmlh", or the JUNK placeholder a writer left
// for it (JUNK whose data begins "odml", "dmlh"). An id that a commit cut
// short left half renamed counts as what it was being renamed from.

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/Stream.h"

namespace quorvel::avi {

struct IndexSpace {
    std::uint64_t pos = 0;   // of the chunk's id
    std::uint32_t size = 0;  // its data size
    bool isJunk = false;     // reserved, not (or not wholly) an "indx"
    bool isWholeJunk = false;  // its id is exactly "JUNK"
    static constexpr std::uint32_t kHeaderSize = 24;  // in front of the entries
    [[nodiscard]] bool holdsHeader() const noexcept { return size >= kHeaderSize; }
    [[nodiscard]] std::uint32_t slotCount() const noexcept { return holdsHeader() ? (size - kHeaderSize) / 16 : 0; }
};

struct StreamListInfo {
    std::uint64_t streamHeaderPos = 0;
    std::optional<IndexSpace> superIndex;
};

struct OdmlHeaders {
    std::vector<StreamListInfo> streams;
    std::optional<std::uint64_t> dmlhDataPos;  // the dwTotalFrames field
    std::optional<std::uint64_t> odmlJunkPos;  // the JUNK id that becomes "LIST"
    // An "indx" with room for an entry. One without room holds no super index
    // (a repair would make it JUNK); it does not make the file OpenDML, so
    // a file is repaired the same way before and after its repair.
    [[nodiscard]] bool hasSuperIndex() const noexcept;
};

// Walks the chunks of the header list at offset 12 (bounded by its size and
// the file), and the sub-chunks of each strl list.
[[nodiscard]] OdmlHeaders readOdmlHeaders(storage::Stream& file);

}  // namespace quorvel::avi
