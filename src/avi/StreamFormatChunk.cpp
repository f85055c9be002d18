/*
 * Reaches the strf chunk behind a stream header by going back from the header block to the list's
 * size and the strh size, then forward over the strh data to the next id and size.
 */
#include "avi/StreamFormatChunk.h"

#include "avi/AviLayout.h"
#include "avi/ChunkId.h"
#include "avi/StreamReads.h"

namespace quorvel::avi {

std::optional<StreamFormatChunk> readStreamFormatChunk(storage::Stream& file, std::uint32_t streamHeaderPos) {
    if (streamHeaderPos < kStreamHeaderFromListType) return std::nullopt;
    const std::uint64_t listTypePos = std::uint64_t(streamHeaderPos) - kStreamHeaderFromListType;
    StreamFormatChunk c;
    std::uint32_t listSize = 0;
    file.seek(listTypePos - 4);
    readSize(file, listSize);
    file.seek(streamHeaderPos - 4);
    readSize(file, c.strhSize);
    if (file.eof()) return std::nullopt;
    c.listEnd = listTypePos + listSize;
    // The strh data is padded to an even length: a size of 57 moves 58 bytes on.
    const std::uint64_t strfPos = std::uint64_t(streamHeaderPos) + c.strhSize + (c.strhSize & 1);
    ChunkId id;
    file.seek(strfPos);
    readChunkId(file, id);
    readSize(file, c.size);
    if (file.eof() || !id.is("strf")) return std::nullopt;
    c.dataPos = strfPos + kChunkHeaderSize;
    return c;
}

}  // namespace quorvel::avi
