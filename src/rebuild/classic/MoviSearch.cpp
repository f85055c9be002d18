#include "rebuild/classic/MoviSearch.h"

#include "avi/AviLayout.h"
#include "avi/FilePosition.h"
#include "avi/StreamReads.h"
#include "rebuild/classic/MoviScan.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

// Whether the list whose size is at p begins with the main header: the header
// list with its type damaged into "movi". Taken for the movi list, the scan
// would read the headers the commit writes.
[[nodiscard]] bool holdsMainHeader(Stream& file, std::uint32_t p) {
    ChunkId first;
    file.seek(std::uint64_t(p) + 8);
    readChunkId(file, first);
    return !file.eof() && first.is("avih");
}

}  // namespace

bool findMoviList(RebuildState& state) {
    Stream& file = *state.aviFile;
    std::uint32_t p = kHeaderListSizeOffset;
    for (;;) {
        file.seek(p);
        readSize(file, state.chunkSize);
        readChunkId(file, state.chunkId);
        if (file.eof()) return false;
        if (state.chunkId.is("movi") && !holdsMainHeader(file, p)) {
            state.moviSizeOffset = p;
            state.moviStart = p + 4;
            state.recordedMoviSize = state.chunkSize;
            // Right behind the size, or behind the pad byte of an odd one.
            state.recordedIndexPos.reset();
            for (const std::uint64_t offset : {std::uint64_t(state.recordedMoviSize), newIndexOffset(state.recordedMoviSize)}) {
                const std::uint64_t pos = state.moviStart + offset;
                if (!state.recordedIndexPos && isOldIndexAt(file, pos)) state.recordedIndexPos = pos;
            }
            return true;
        }
        const auto next = addWithoutWrap(std::uint64_t(p) + kChunkHeaderSize, state.chunkSize);
        if (!next) return false;
        p = *next;
    }
}

}  // namespace quorvel::rebuild
