#include "rebuild/classic/IndexChunkStep.h"

#include <algorithm>

#include "avi/AviLayout.h"
#include "avi/OdmlLayout.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

// The 16 bytes the plain step goes over: id, size, wLongsPerEntry,
// bIndexSubType, bIndexType and nEntriesInUse.
constexpr std::size_t kSkipped = 16;

// Whether the chunk's first bytes read as a standard index whose entries fit
// its size: wLongsPerEntry 2, an index of chunks without subtype.
[[nodiscard]] bool isStandardIndexHead(const std::uint8_t* b, std::uint32_t size) noexcept {
    const std::uint8_t* d = b + kChunkHeaderSize;
    if (loadLE16(d + OdmlIndexHeader::kWLongsPerEntry) != AVISTDINDEX_ENTRY::kLongsPerEntry) return false;
    if (d[OdmlIndexHeader::kBIndexSubType] != 0 || d[OdmlIndexHeader::kBIndexType] != AVI_INDEX_OF_CHUNKS) return false;
    const std::uint64_t entries = loadLE32(d + OdmlIndexHeader::kNEntriesInUse);
    return OdmlIndexHeader::kSize + entries * AVISTDINDEX_ENTRY::kSize <= size;
}

}  // namespace

IndexChunkJudgement judgeIndexChunk(Stream& file, std::uint64_t idPos, std::uint64_t fileSize) {
    if (idPos + kSkipped > fileSize) return {IndexChunkStep::Cut};
    std::uint8_t b[kSkipped] = {};
    file.seek(idPos);
    if (file.read(b, sizeof b) < sizeof b) return {IndexChunkStep::Cut};
    const std::uint32_t size = loadLE32(b + 4);
    if (!isStandardIndexHead(b, size)) return {IndexChunkStep::Sixteen};
    const std::uint64_t dataEnd = idPos + kChunkHeaderSize + size;
    if (dataEnd > fileSize) return {IndexChunkStep::Cut};
    // Behind its pad byte, unless the file ends right behind its data.
    return {IndexChunkStep::Whole, std::min(dataEnd + (size & 1), fileSize)};
}

}  // namespace quorvel::rebuild
