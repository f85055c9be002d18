#include "rebuild/classic/MoviSearch.h"

#include "avi/AviLayout.h"
#include "avi/FilePosition.h"
#include "avi/StreamReads.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

bool findMoviList(RebuildState& state) {
    Stream& file = *state.aviFile;
    std::uint32_t p = kHeaderListSizeOffset;
    for (;;) {
        file.seek(p);
        readSize(file, state.chunkSize);
        readChunkId(file, state.chunkId);
        if (file.eof()) return false;
        if (state.chunkId.is("movi")) {
            state.moviSizeOffset = p;
            state.moviStart = p + 4;
            state.recordedMoviSize = state.chunkSize;
            return true;
        }
        const auto next = addWithoutWrap(std::uint64_t(p) + kChunkHeaderSize, state.chunkSize);
        if (!next) return false;
        p = *next;
    }
}

}  // namespace quorvel::rebuild
