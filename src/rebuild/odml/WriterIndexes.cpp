#include "rebuild/odml/WriterIndexes.h"

#include <algorithm>

#include "avi/AviLayout.h"
#include "rebuild/odml/OdmlTempReader.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

constexpr std::uint32_t kIndexHeader = kChunkHeaderSize + OdmlIndexHeader::kSize;

// The entries of the temporary index of one stream, in scan order.
class StreamEntries {
public:
    StreamEntries(Stream& temp, std::uint64_t count, std::size_t stream, std::vector<std::uint8_t>& block)
        : reader_(temp, 0, count, block), stream_(stream) {}
    [[nodiscard]] bool next(OdmlTempEntry& e) {
        while (reader_.next(e)) {
            if (streamOf(e) == stream_) return true;
        }
        return false;
    }

private:
    OdmlTempReader reader_;
    std::size_t stream_;
};

[[nodiscard]] bool readIndexHeader(Stream& avi, std::uint64_t chunkPos, OdmlIndexHeader& h) {
    avi.seek(chunkPos + kChunkHeaderSize);
    avi.read(h.bytes.data(), h.bytes.size());
    return !avi.eof() && h.bIndexSubType() == 0;
}

// The index chunk the scan stepped over at pos, of `stream`.
[[nodiscard]] const OldStdIndex* steppedOver(const OdmlScan& scan, std::uint64_t pos, std::size_t stream) {
    const auto it = std::lower_bound(scan.oldStdIndexes.begin(), scan.oldStdIndexes.end(), pos,
                                     [](const OldStdIndex& old, std::uint64_t p) { return old.pos < p; });
    if (it == scan.oldStdIndexes.end() || it->pos != pos || it->stream != stream) return nullptr;
    return &*it;
}

// Matches the standard index at `old` against the stream's next entries; fills `out`.
[[nodiscard]] bool listsNext(Stream& avi, const OldStdIndex& old, StreamEntries& entries, std::uint64_t left,
                             WriterStdIndex& out) {
    OdmlIndexHeader h;
    if (!readIndexHeader(avi, old.pos, h) || h.wLongsPerEntry() != AVISTDINDEX_ENTRY::kLongsPerEntry ||
        h.bIndexType() != AVI_INDEX_OF_CHUNKS || h.nEntriesInUse() > left ||
        old.size < OdmlIndexHeader::kSize + std::uint64_t(AVISTDINDEX_ENTRY::kSize) * h.nEntriesInUse()) {
        return false;
    }
    out.chunks = h.nEntriesInUse();
    const std::uint64_t base = h.qwBaseOffset();
    for (std::uint32_t j = 0; j < out.chunks; ++j) {
        AVISTDINDEX_ENTRY oldEntry;
        avi.seek(old.pos + kIndexHeader + std::uint64_t(j) * AVISTDINDEX_ENTRY::kSize);
        avi.read(oldEntry.bytes.data(), oldEntry.bytes.size());
        OdmlTempEntry e;
        if (avi.eof() || !entries.next(e) || !stdEntryLists(oldEntry, base, e)) return false;
        out.bytes += e.dwSize();
    }
    return true;
}

}  // namespace

std::uint32_t stdIndexSize(const OdmlTempEntry& e) noexcept {
    return (e.dwSize() & ~AVISTDINDEX_DELTAFRAME) |
           ((e.dwFlags() & AVIINDEXENTRY::AVIIF_KEYFRAME) ? 0 : AVISTDINDEX_DELTAFRAME);
}

bool stdEntryLists(const AVISTDINDEX_ENTRY& old, std::uint64_t base, const OdmlTempEntry& e) noexcept {
    const std::uint32_t keyBit = e.bytes[2] == 'w' ? AVISTDINDEX_DELTAFRAME : 0;
    return base + old.dwOffset() == e.qwPosition() + kChunkHeaderSize &&
           (old.dwSize() | keyBit) == (stdIndexSize(e) | keyBit);
}

std::size_t streamOf(const OdmlTempEntry& e) noexcept {
    return std::size_t(e.bytes[0] - '0') * 10 + std::size_t(e.bytes[1] - '0');
}

std::optional<std::vector<WriterStdIndex>> writerStdIndexes(Stream& avi, Stream& temp, const OdmlScan& scan,
                                                            const IndexSpace& space, std::size_t stream,
                                                            std::uint64_t streamChunks,
                                                            std::vector<std::uint8_t>& block) {
    OdmlIndexHeader h;
    if (space.isJunk || !readIndexHeader(avi, space.pos, h) ||
        h.wLongsPerEntry() != AVISUPERINDEX_ENTRY::kLongsPerEntry || h.bIndexType() != AVI_INDEX_OF_INDEXES) {
        return std::nullopt;
    }
    // Writers name a standard index per segment and stream, at most.
    const std::uint32_t count = h.nEntriesInUse();
    if (count > space.slots() || count > 2 * scan.segments.size()) return std::nullopt;
    std::vector<WriterStdIndex> out(count);
    StreamEntries entries(temp, scan.entryCount, stream, block);
    std::uint64_t listed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        AVISUPERINDEX_ENTRY se;
        avi.seek(space.pos + kIndexHeader + std::uint64_t(i) * AVISUPERINDEX_ENTRY::kSize);
        avi.read(se.bytes.data(), se.bytes.size());
        const OldStdIndex* old = avi.eof() ? nullptr : steppedOver(scan, se.qwOffset(), stream);
        if (!old || std::uint64_t(old->size) + kChunkHeaderSize != se.dwSize()) return std::nullopt;
        WriterStdIndex& ix = out[i];
        ix.pos = old->pos;
        ix.chunkSize = se.dwSize();
        ix.duration = se.dwDuration();
        if (!listsNext(avi, *old, entries, streamChunks - listed, ix)) return std::nullopt;
        listed += ix.chunks;
    }
    if (listed != streamChunks) return std::nullopt;
    return out;
}

}  // namespace quorvel::rebuild
