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

std::uint32_t walkStartOffset(storage::Stream& file) {
    ChunkId id;
    std::uint32_t avihSize = 0, hdrlSize = 0;
    file.seek(kHeaderListSizeOffset);
    readSize(file, hdrlSize);
    file.seek(kMainHeaderIdOffset);
    if (!readId(file, id) || !id.is("avih") || !readSizeField(file, avihSize)) return kWalkStartOffset;
    if (avihSize <= MainAVIHeader::kSize) return kWalkStartOffset;
    // The chunk behind the main header, its id and size, must lie in the header list.
    const std::uint64_t unpadded = std::uint64_t(kMainHeaderOffset) + avihSize;
    const std::uint64_t start = unpadded + (avihSize & 1);
    const std::uint64_t hdrlEnd = std::uint64_t(kHeaderListSizeOffset) + 4 + hdrlSize;
    if (start + kChunkHeaderSize > hdrlEnd) return kWalkStartOffset;
    // Behind an odd size writers differ on the pad byte, and so do players:
    // the list is looked for behind it first, then right behind the data.
    if (unpadded != start) {
        file.seek(start);
        if (!readId(file, id) || !id.is("LIST")) {
            file.seek(unpadded);
            if (readId(file, id) && id.is("LIST")) return std::uint32_t(unpadded);
        }
    }
    return std::uint32_t(start);
}

WalkEnd StreamHeaderWalk(storage::Stream& file, const StreamHeaderVisitor& visitor) {
    ChunkId id;
    std::uint32_t size = 0;
    const std::uint32_t start = walkStartOffset(file);
    std::uint32_t listTypePos = start + kChunkHeaderSize;

    file.seek(start);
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
