/*
 * Checks one stream's indexes in the file against the temporary index, from the cheap tests to the
 * dear one. The super index header comes first, then the header of every standard index it names,
 * and only when their counts add up to the stream's chunks are the entries themselves compared.
 * That comparison runs through the standard indexes and the temporary index side by side, in
 * order, and the first difference ends it without a result. It only reads the file.
 */
#include "rebuild/odml/WriterIndexes.h"

#include <algorithm>
#include <cstring>

#include "avi/AviLayout.h"
#include "rebuild/odml/OdmlTempReader.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

constexpr std::uint32_t kIndexHeader = kChunkHeaderSize + OdmlIndexHeader::kSize;

// The entries of the temporary index of one stream, in scan order.
class StreamEntries {
public:
    StreamEntries(Stream& temp, std::uint64_t count, std::size_t stream, std::vector<std::uint8_t>& block)
        : reader_(temp, 0, count, block), stream_(stream) {}
    // Skips the entries of other streams and keeps its place between calls, so one object serves
    // all standard indexes of a stream in turn.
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
    // The binary search needs oldStdIndexes sorted by rising pos; only an exact hit of the same
    // stream counts.
    const auto it = std::lower_bound(scan.oldStdIndexes.begin(), scan.oldStdIndexes.end(), pos,
                                     [](const OldStdIndex& old, std::uint64_t p) { return old.pos < p; });
    if (it == scan.oldStdIndexes.end() || it->pos != pos || it->stream != stream) return nullptr;
    return &*it;
}

// The header of the standard index at `old`, when it is one that its chunk holds whole.
[[nodiscard]] bool readStdIndexHeader(Stream& avi, const OldStdIndex& old, OdmlIndexHeader& h) {
    // The size is worked out in 64 bits, since a damaged entry count could wrap a 32-bit product
    // and pass as fitting.
    return readIndexHeader(avi, old.pos, h) && h.wLongsPerEntry() == AVISTDINDEX_ENTRY::kLongsPerEntry &&
           h.bIndexType() == AVI_INDEX_OF_CHUNKS &&
           old.size >= OdmlIndexHeader::kSize + std::uint64_t(AVISTDINDEX_ENTRY::kSize) * h.nEntriesInUse();
}

// Matches the entries of the standard index at `old` (its header `h`)
// against the stream's next entries, reading them in blocks; fills `out`.
[[nodiscard]] bool listsNext(Stream& avi, const OldStdIndex& old, const OdmlIndexHeader& h, StreamEntries& entries,
                             WriterStdIndex& out) {
    constexpr std::uint32_t kBlockEntries = 8192;
    std::vector<std::uint8_t> raw(kBlockEntries * AVISTDINDEX_ENTRY::kSize);
    out.chunks = h.nEntriesInUse();
    const std::uint64_t base = h.qwBaseOffset();
    // 20000 entries are read as blocks of 8192, 8192 and 3616. An index without entries matches at
    // once and takes nothing from the stream.
    for (std::uint32_t j = 0; j < out.chunks; ++j) {
        const std::uint32_t at = j % kBlockEntries;
        if (at == 0) {
            avi.seek(old.pos + kIndexHeader + std::uint64_t(j) * AVISTDINDEX_ENTRY::kSize);
            avi.read(raw.data(), std::min(kBlockEntries, out.chunks - j) * AVISTDINDEX_ENTRY::kSize);
            if (avi.eof()) return false;
        }
        AVISTDINDEX_ENTRY oldEntry;
        std::memcpy(oldEntry.bytes.data(), raw.data() + at * AVISTDINDEX_ENTRY::kSize, AVISTDINDEX_ENTRY::kSize);
        OdmlTempEntry e;
        // Each comparison uses up one temporary entry, so after a mismatch `entries` cannot be
        // used for another try.
        if (!entries.next(e) || !stdEntryLists(oldEntry, base, e)) return false;
        out.bytes += e.dwSize();
    }
    return true;
}

}  // namespace

std::uint32_t stdIndexSize(const OdmlTempEntry& e) noexcept {
    return (e.dwSize() & ~AVISTDINDEX_DELTAFRAME) |
           ((e.dwFlags() & AVIINDEXENTRY::AVIIF_KEYFRAME) ? 0 : AVISTDINDEX_DELTAFRAME);
}

// Standard index offsets lead to the chunk's data, the temporary index to its header: with base
// 1000, dwOffset 508 matches a chunk at 1500, as both give 1508. For audio ('w' as third id
// character) the keyframe bit is set on both sides, which takes it out of the comparison.
bool stdEntryLists(const AVISTDINDEX_ENTRY& old, std::uint64_t base, const OdmlTempEntry& e) noexcept {
    const std::uint32_t keyBit = e.bytes[2] == 'w' ? AVISTDINDEX_DELTAFRAME : 0;
    return base + old.dwOffset() == e.qwPosition() + kChunkHeaderSize &&
           (old.dwSize() | keyBit) == (stdIndexSize(e) | keyBit);
}

// Reads the two leading digits of the chunk id, so "12dc" gives 12; both characters must be
// digits.
std::size_t streamOf(const OdmlTempEntry& e) noexcept {
    return std::size_t(e.bytes[0] - '0') * 10 + std::size_t(e.bytes[1] - '0');
}

std::optional<std::vector<WriterStdIndex>> writerStdIndexes(const OdmlCommitFiles& files, const IndexSpace& space,
                                                            std::size_t stream, std::uint64_t streamChunks) {
    Stream& avi = files.avi;
    const OdmlScan& scan = files.scan;
    OdmlIndexHeader h;
    if (space.isJunk || !readIndexHeader(avi, space.pos, h) ||
        h.wLongsPerEntry() != AVISUPERINDEX_ENTRY::kLongsPerEntry || h.bIndexType() != AVI_INDEX_OF_INDEXES) {
        return std::nullopt;
    }
    // Writers name a standard index per segment and stream, at most.
    const std::uint32_t count = h.nEntriesInUse();
    // Twice the segment count is let through, six for three segments; the limit also bounds the
    // vectors sized by this count from the file.
    if (count > space.slotCount() || count > 2 * scan.segments.size()) return std::nullopt;
    // First the headers: the standard indexes must count the stream's chunks.
    std::vector<WriterStdIndex> out(count);
    std::vector<const OldStdIndex*> olds(count);
    std::vector<OdmlIndexHeader> headers(count);
    std::uint64_t listed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        AVISUPERINDEX_ENTRY se;
        avi.seek(space.pos + kIndexHeader + std::uint64_t(i) * AVISUPERINDEX_ENTRY::kSize);
        avi.read(se.bytes.data(), se.bytes.size());
        olds[i] = avi.eof() ? nullptr : steppedOver(scan, se.qwOffset(), stream);
        // The super index counts the chunk header in, the scan's size does not: a size of 4096
        // must stand here as 4104.
        if (!olds[i] || std::uint64_t(olds[i]->size) + kChunkHeaderSize != se.dwSize() ||
            !readStdIndexHeader(avi, *olds[i], headers[i])) {
            return std::nullopt;
        }
        out[i].pos = olds[i]->pos;
        out[i].chunkSize = se.dwSize();
        out[i].duration = se.dwDuration();
        listed += headers[i].nEntriesInUse();
    }
    // The comparison below stops at the last listed entry, so without this test chunks missing
    // from the end of the indexes would go unnoticed. With no index and no chunks the result is an
    // empty vector, not nullopt.
    if (listed != streamChunks) return std::nullopt;
    // Shared by all the indexes: the second must go on at the chunk where the first stopped,
    // wherever the writer cut them.
    StreamEntries entries(files.temp, scan.entryCount, stream, files.block);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!listsNext(avi, *olds[i], headers[i], entries, out[i])) return std::nullopt;
    }
    return out;
}

}  // namespace quorvel::rebuild
