/*
 * Puts extra entries into the scan's temporary index and brings the segment, stream and run counts
 * into line. The inserts are taken from the last place to the first, old entries moving up to
 * leave room for the new. Once the index is written, each insert is counted in the segment found
 * by its file position.
 */
#include "rebuild/sync/OdmlInserts.h"

#include <algorithm>

#include "avi/AviLayout.h"
#include "avi/OdmlLayout.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

constexpr std::uint64_t kMoveBlock = 4096;  // entries a step

[[nodiscard]] std::uint64_t entryPos(std::uint64_t k) {
    return TempIndexFile::kFirstEntryOffset + k * OdmlTempEntry::kSize;
}

// Moves entries [from, to) up by `by` places, from the last block down.
[[nodiscard]] bool moveUp(storage::Stream& temp, std::uint64_t from, std::uint64_t to, std::uint64_t by) {
    std::vector<std::uint8_t> block(kMoveBlock * OdmlTempEntry::kSize);
    // Source and target can overlap, so the highest block goes first; going upwards would
    // overwrite entries not yet read.
    for (std::uint64_t end = to; end > from;) {
        const std::uint64_t begin = end - std::min(kMoveBlock, end - from);
        const std::size_t bytes = std::size_t(end - begin) * OdmlTempEntry::kSize;
        temp.seek(entryPos(begin));
        if (temp.read(block.data(), bytes) != bytes) return false;
        temp.seek(entryPos(begin + by));
        if (!temp.write(block.data(), bytes)) return false;
        end = begin;
    }
    return true;
}

// The counts of the segment (and the run) grow by the entry.
void count(RebuildState& s, const FillEntry& e) {
    OdmlScan& o = s.odml;
    OdmlSegment* seg = segmentAt(o, e.pos);
    const std::size_t n = streamNumberOf(e.id);
    if (seg) {
        ++seg->entries;
        // The entries of later segments now begin one place further on in the index.
        for (OdmlSegment& later : o.segments) {
            if (later.moviListType > seg->moviListType) ++later.firstEntry;
        }
        if (seg->streams.size() <= n) seg->streams.resize(n + 1);
        SegmentStreamTally& st = seg->streams[n];
        if (st.chunks == 0 || e.pos < st.firstChunkPos) {
            st.firstChunkPos = e.pos;
            std::memcpy(st.ckid, e.id.data(), 4);
        }
        ++st.chunks;
        st.bytes += e.size;
        st.lastChunkEnd = std::max(st.lastChunkEnd, e.pos + kChunkHeaderSize + e.size);
        const std::uint64_t end = e.pos + kChunkHeaderSize + e.size;
        // Chunks are padded to even length: an end of 101 becomes 102 here, while lastChunkEnd
        // keeps 101.
        seg->dataEnd = std::max(seg->dataEnd, end + (end & 1));
        if (e.id.bytes[2] == 'd') ++seg->videoFrames;
    }
    ++o.entryCount;
    ++s.entryCount;
    if (e.id.bytes[2] == 'd') ++s.videoFrameCount;
    ++s.tallies[n].chunks;
    s.tallies[n].bytes += e.size;
}

}  // namespace

OdmlSegment* segmentAt(OdmlScan& o, std::uint64_t pos) {
    OdmlSegment* found = nullptr;
    for (OdmlSegment& seg : o.segments) {
        // Relies on segments in file order, so that the last match starts nearest; null when pos
        // lies before the first.
        if (seg.moviListType <= pos) found = &seg;
    }
    return found;
}

bool insertOdmlEntries(RebuildState& s, const std::vector<OdmlInsert>& inserts) {
    // From the last place down: each group of entries moves up by the inserts in front of it.
    std::uint64_t end = s.odml.entryCount;
    for (std::size_t k = inserts.size(); k > 0;) {
        std::size_t first = k - 1;
        while (first > 0 && inserts[first - 1].afterEntries == inserts[k - 1].afterEntries) --first;
        const std::uint64_t at = inserts[k - 1].afterEntries;
        // The shift is k, the inserts up to and including this place. With places 2, 2, 5 and 7
        // entries, entries 5 and 6 move to 8 and 9, then 2 to 4 move to 4 to 6; the inserts land
        // at 2, 3 and 7.
        if (!moveUp(*s.tempFile, at, end, k)) return false;
        for (std::size_t j = first; j < k; ++j) {
            const FillEntry& e = inserts[j].entry;
            const auto entry = OdmlTempEntry::make(e.id.data(), e.flags, e.pos, e.size);
            s.tempFile->seek(entryPos(at + j));
            if (!s.tempFile->write(entry.bytes.data(), entry.bytes.size())) return false;
        }
        end = at;
        k = first;
    }
    // Counted only after every write, so a failed one leaves the counts as they were.
    for (const OdmlInsert& i : inserts) count(s, i.entry);
    s.odml.lastDataEnd = std::max(s.odml.lastDataEnd, s.odml.segments.empty() ? 0 : s.odml.segments.back().dataEnd);
    return true;
}

}  // namespace quorvel::rebuild
