#include "rebuild/classic/MoviSearch.h"

#include "avi/AviLayout.h"
#include "storage/FilePosition.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"
#include "rebuild/classic/MoviScan.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

// Where the last stream header the walk from offset 88 finds lies (0: none).
// No movi list begins in front of it: the scan would read the headers the
// commit writes (a header list whose type is damaged into "movi").
[[nodiscard]] std::uint64_t lastStreamHeader(Stream& file) {
    std::uint64_t last = 0;
    (void)StreamHeaderWalk(file, [&](StreamHeaderBlock&, std::uint32_t pos) {
        last = pos;
        return true;
    });
    return last;
}

}  // namespace

bool findMoviList(RebuildState& state) {
    Stream& file = *state.aviFile;
    const std::uint64_t headersEnd = lastStreamHeader(file);
    std::uint32_t p = kHeaderListSizeOffset;
    for (;;) {
        file.seek(p);
        readSize(file, state.chunkSize);
        readChunkId(file, state.chunkId);
        if (file.eof()) return false;
        if (state.chunkId.is("movi") && std::uint64_t(p) + 4 > headersEnd) {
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
