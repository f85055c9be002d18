/*
 * Reads the OpenDML headers afresh, then the index header of each real super index, for its count
 * of entries in use.
 */
#include "rebuild/odml/SuperIndexSurvey.h"

#include "avi/AviLayout.h"
#include "avi/OdmlHeaders.h"
#include "avi/OdmlLayout.h"

namespace quorvel::rebuild {

std::vector<std::optional<std::uint32_t>> superIndexEntries(storage::Stream& file) {
    const avi::OdmlHeaders headers = avi::readOdmlHeaders(file);
    std::vector<std::optional<std::uint32_t>> out;
    for (const avi::StreamListInfo& s : headers.streams) {
        std::optional<std::uint32_t> entries;
        if (s.superIndex && !s.superIndex->isJunk) {
            avi::OdmlIndexHeader h;
            file.seek(s.superIndex->pos + avi::kChunkHeaderSize);
            file.read(h.bytes.data(), h.bytes.size());
            if (!file.eof()) entries = h.nEntriesInUse();
        }
        // Pushed even when empty (no "indx", or the file ends inside its header), so that place k
        // stays stream list k.
        out.push_back(entries);
    }
    return out;
}

}  // namespace quorvel::rebuild
