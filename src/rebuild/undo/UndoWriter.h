#pragma once
// Writing a new undo file: which regions it keeps (this repair's and those of
// an earlier undo file merged in, in one pass over both), and their byte
// strings, written behind the header with a running checksum.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/OverlayBackend.h"
#include "storage/Stream.h"
#include "rebuild/undo/UndoReader.h"

namespace quorvel::rebuild {

// A region of the new undo file: one of the earlier undo file's, or a part of
// one this commit writes that none of those covers.
struct UndoPiece {
    std::uint64_t pos = 0;
    std::uint64_t length = 0;
    const UndoRegion* earlier = nullptr;  // where its original bytes are kept, if an earlier region
};

// The pieces, in file order; `written` and `earlier` are each in file order
// and disjoint. Linear in their numbers.
[[nodiscard]] std::vector<UndoPiece> planPieces(const std::vector<storage::WrittenExtent>& written,
                                                const std::vector<UndoRegion>& earlier);

// Where the bytes of the new undo file come from.
struct UndoSources {
    int fileFd = -1;             // the file as it is before the commit
    storage::Stream* after = nullptr;  // the file as the commit leaves it
    int earlierFd = -1;          // the earlier undo file, when one is merged
    std::uint64_t oldLength = 0;
    std::uint64_t sizeBefore = 0;
};

// Writes the rewritten extents, then the records and strings of `pieces` to
// fd behind the header; false with errno. The checksum of what it wrote comes
// back in `checksum`.
[[nodiscard]] bool writePieces(int fd, const std::vector<storage::WrittenExtent>& rewritten,
                               const std::vector<UndoPiece>& pieces, const UndoSources& from, std::uint64_t& checksum);

}  // namespace quorvel::rebuild
