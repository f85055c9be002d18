#pragma once
// The undo file's state changes by one 4-byte write and a sync: a kill or a
// power loss leaves it either as it was or as it is meant to be.

#include "storage/PosixFile.h"
#include "rebuild/undo/UndoLayout.h"

namespace quorvel::rebuild {

[[nodiscard]] inline bool markUndoState(int fd, UndoState state) {
    std::uint8_t raw[4];
    storeLE32(raw, std::uint32_t(state));
    return storage::writeFull(fd, UndoHeader::kStateAt, raw, sizeof raw) && storage::syncFile(fd);
}

}  // namespace quorvel::rebuild
