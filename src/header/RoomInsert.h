#pragma once
// Room for a header in front of data that begins at the start of a file (a
// carved recording): whole file-system blocks inserted at offset 0 without
// moving a byte of the data (FALLOC_FL_INSERT_RANGE: ext4, XFS), and taken
// out again (FALLOC_FL_COLLAPSE_RANGE).

#include <cstdint>
#include <string>

namespace quorvel::header {

struct InsertedRoom {
    bool ok = false;
    std::uint64_t bytes = 0;  // inserted: a multiple of the block size
    std::string error;        // why not, for the user
};

// Inserts enough blocks that `needed` bytes and a JUNK chunk fit in front of
// the first chunk at firstChunkPos.
[[nodiscard]] InsertedRoom insertRoomAtStart(const std::string& path, std::uint64_t firstChunkPos,
                                             std::uint64_t needed);

// Takes `bytes` out of the start of the file again; false with errno set.
[[nodiscard]] bool removeRoomAtStart(const std::string& path, std::uint64_t bytes);

}  // namespace quorvel::header
