/*
 * Gathers the standard index positions that the super indexes name, one list per stream, and hands
 * them to the file's storage together as expected reads. Streams that name none are left out, and
 * without any list the storage is told nothing.
 */
#include "rebuild/odml/WriterIndexReads.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "avi/AviLayout.h"
#include "avi/OdmlHeaders.h"
#include "avi/OdmlLayout.h"
#include "avi/StdIndexReads.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

// The standard index positions the super index at `space` names, in its order.
std::vector<std::uint64_t> namedIndexes(Stream& file, const IndexSpace& space) {
    std::vector<std::uint64_t> out;
    OdmlIndexHeader h;
    file.seek(space.pos + kChunkHeaderSize);
    file.read(h.bytes.data(), h.bytes.size());
    if (file.eof() || h.wLongsPerEntry() != AVISUPERINDEX_ENTRY::kLongsPerEntry || h.bIndexType() != AVI_INDEX_OF_INDEXES) {
        return out;
    }
    // The count is read from the file, so the chunk's own slots cap it: a count of 500 in 256
    // slots reads 256 entries.
    const std::uint32_t n = std::min(h.nEntriesInUse(), space.slotCount());
    for (std::uint32_t i = 0; i < n; ++i) {
        AVISUPERINDEX_ENTRY e;
        file.read(e.bytes.data(), e.bytes.size());
        // A zero offset ends the list early; the positions before it are kept.
        if (file.eof() || e.qwOffset() == 0) break;
        out.push_back(e.qwOffset());
    }
    return out;
}

}  // namespace

void expectWriterIndexReads(Stream& file, const OdmlHeaders& headers) {
    std::vector<std::vector<std::uint64_t>> positions;
    for (const StreamListInfo& info : headers.streams) {
        if (!info.superIndex || info.superIndex->isJunk) continue;
        if (auto named = namedIndexes(file, *info.superIndex); !named.empty()) positions.push_back(std::move(named));
    }
    if (!positions.empty()) file.expectReads(stdIndexReads(std::move(positions)));
}

}  // namespace quorvel::rebuild
