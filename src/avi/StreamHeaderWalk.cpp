#include "avi/StreamHeaderWalk.h"

#include "avi/ChunkId.h"
#include "storage/FilePosition.h"
#include "avi/StreamReads.h"

namespace quorvel::avi {
namespace {

[[nodiscard]] bool readId(storage::Stream& file, ChunkId& id) {
    readChunkId(file, id);
    return !file.eof();
}

[[nodiscard]] bool readSizeField(storage::Stream& file, std::uint32_t& size) {
    readSize(file, size);
    return !file.eof();
}

}  // namespace

WalkEnd StreamHeaderWalk(storage::Stream& file, const StreamHeaderVisitor& visitor) {
    ChunkId id;
    std::uint32_t size = 0;
    std::uint32_t listTypePos = kFirstListTypePos;

    file.seek(kWalkStartOffset);
    if (!readId(file, id) || !readSizeField(file, size)) return WalkEnd::Ended;

    while (id.is("LIST")) {
        file.seek(listTypePos);
        if (!readId(file, id)) return WalkEnd::Ended;
        if (id.is("strl")) {
            if (!readId(file, id)) return WalkEnd::Ended;
            if (id.is("strh")) {
                // A block at or past 2^32 lies behind the end of the file.
                const auto headerPos = storage::addWithoutWrap(listTypePos, kStreamHeaderFromListType);
                if (!headerPos) return WalkEnd::Ended;
                const std::uint32_t streamHeaderPos = *headerPos;
                file.seek(streamHeaderPos);  // over the strh size, which is never read
                StreamHeaderBlock block;
                file.read(block.bytes.data(), block.bytes.size());
                // A block the file ends inside is not visited.
                if (file.eof()) return WalkEnd::Ended;
                if (!visitor(block, streamHeaderPos)) return WalkEnd::Stopped;
            }
        }
        // The next chunk begins at listTypePos + size; its list type lies 8 further.
        const auto next = storage::addWithoutWrap(listTypePos, size);
        const auto nextListType = next ? storage::addWithoutWrap(*next, kChunkHeaderSize) : std::nullopt;
        if (!nextListType) return WalkEnd::Ended;
        file.seek(*next);
        listTypePos = *nextListType;
        if (!readId(file, id) || !readSizeField(file, size)) return WalkEnd::Ended;
    }
    return WalkEnd::Ended;
}

}  // namespace quorvel::avi
