#include "rebuild/sync/OldIndexGap.h"

#include <cstring>

#include "avi/StreamReads.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

[[nodiscard]] ChunkId idOf(const AVIINDEXENTRY& e) noexcept { return ChunkId::fromBytes(e.bytes.data()); }

[[nodiscard]] bool sameId(const ChunkId& a, const ChunkId& b) noexcept { return std::memcmp(a.data(), b.data(), 4) == 0; }

// Offsets that count from the start of the file: the first entry's id is
// found there and not at the same offset from movi.
[[nodiscard]] bool countsFromFileStart(Stream& file, const AVIINDEXENTRY& first, std::uint32_t moviStart) {
    const auto fromMovi = readChunkHeaderAt(file, std::uint64_t(moviStart) + first.dwChunkOffset());
    if (fromMovi && sameId(fromMovi->id, idOf(first))) return false;
    const auto fromStart = readChunkHeaderAt(file, first.dwChunkOffset());
    return first.dwChunkOffset() >= moviStart && fromStart && sameId(fromStart->id, idOf(first));
}

enum class Kept { Whole, SizeFixed, Lost };

// One old entry between the two neighbours, with what the file holds there.
struct Candidate {
    AVIINDEXENTRY entry;
    Kept kept = Kept::Lost;
    std::uint32_t recordedSize = 0;
};

// Whole: the file holds the entry's id and size there, all its data in the
// file. Size fixed: the id is there, the size field says otherwise, and the
// entry's size ends the chunk exactly where the next whole chunk begins.
[[nodiscard]] Kept judge(Stream& file, std::uint32_t moviStart, const AVIINDEXENTRY& e, std::uint32_t nextOffset,
                         bool nextWhole, std::uint32_t& recorded) {
    const std::uint64_t pos = std::uint64_t(moviStart) + e.dwChunkOffset();
    const std::optional<ChunkHeader> h = readChunkHeaderAt(file, pos);
    if (!h || !sameId(h->id, idOf(e))) return Kept::Lost;
    recorded = h->size;
    const std::uint64_t end = pos + kChunkHeaderSize + e.dwChunkLength();
    if (end > file.size().value_or(0)) return Kept::Lost;
    if (h->size == e.dwChunkLength()) return Kept::Whole;
    const bool endsAtNext = chunkNext(e.dwChunkOffset(), e.dwChunkLength()) == nextOffset;
    return endsAtNext && nextWhole ? Kept::SizeFixed : Kept::Lost;
}

// The old entries strictly between the neighbours' entries, judged from the
// last one back (a size is trusted only in front of a whole chunk).
[[nodiscard]] std::optional<std::vector<Candidate>> candidatesBetween(Stream& file, const OldIndex& index,
                                                                     std::size_t first, std::size_t end,
                                                                     const GapEnds& ends) {
    std::vector<Candidate> out(end - first);
    std::uint32_t nextOffset = ends.next.dwChunkOffset();
    bool nextWhole = true;
    const std::uint32_t low = ends.previous ? ends.previous->dwChunkOffset() : 0;
    for (std::size_t k = end; k-- > first;) {
        Candidate& c = out[k - first];
        c.entry = index.entries[k];
        const std::uint32_t off = c.entry.dwChunkOffset();
        if (off <= low || off >= nextOffset) return std::nullopt;  // out of order: no agreement
        c.kept = judge(file, ends.moviStart, c.entry, nextOffset, nextWhole, c.recordedSize);
        nextWhole = c.kept != Kept::Lost;
        nextOffset = off;
    }
    return out;
}

// What the lost chunks of a run of destroyed bytes may leave unexplained:
// bytes a writer put between chunks (JUNK, list headers) and a damaged end.
constexpr std::uint64_t kUnexplainedSlack = 64;

// Whether the lost chunks account for the destroyed bytes: an index that
// lists none in a long run (as one a plain repair wrote does) does not tell
// what the run held.
[[nodiscard]] bool explains(const std::vector<LostChunk>& lost, std::uint64_t length) {
    std::uint64_t extents = 0;
    for (const LostChunk& c : lost) extents += kChunkHeaderSize + c.size + (c.size & 1);
    return extents <= length && length - extents <= kUnexplainedSlack + 16 * lost.size();
}

void addDestroyed(GapContents& g, std::uint64_t from, std::uint64_t to, std::vector<LostChunk>& lost) {
    if (from < to) {
        GapPiece p;
        p.destroyed = {from, to, std::move(lost)};
        g.pieces.push_back(std::move(p));
    }
    lost.clear();
}

}  // namespace

std::optional<ChunkHeader> readChunkHeaderAt(Stream& file, std::uint64_t pos) {
    std::uint8_t b[8];
    file.seek(pos);
    if (file.read(b, sizeof b) != sizeof b) return std::nullopt;
    return ChunkHeader{ChunkId::fromBytes(b), loadLE32(b + 4)};
}

std::optional<OldIndex> readOldIndex(Stream& file, std::uint64_t pos, std::uint32_t moviStart) {
    const std::optional<ChunkHeader> h = readChunkHeaderAt(file, pos);
    if (!h || !h->id.is("idx1")) return std::nullopt;
    const std::uint64_t fileSize = file.size().value_or(0);
    const std::uint64_t room = fileSize > pos + kChunkHeaderSize ? fileSize - pos - kChunkHeaderSize : 0;
    const std::size_t count = std::size_t(std::min<std::uint64_t>(h->size, room) / AVIINDEXENTRY::kSize);
    if (count == 0) return std::nullopt;
    OldIndex index;
    index.entries.resize(count);
    file.seek(pos + kChunkHeaderSize);
    if (file.read(index.entries.data(), count * AVIINDEXENTRY::kSize) != count * AVIINDEXENTRY::kSize) return std::nullopt;
    const std::uint32_t shift = countsFromFileStart(file, index.entries[0], moviStart) ? moviStart : 0;
    for (std::size_t k = 0; k < count; ++k) {
        AVIINDEXENTRY& e = index.entries[k];
        storeLE32(&e.bytes[8], e.dwChunkOffset() - shift);
        index.byOffset.try_emplace(e.dwChunkOffset(), k);
    }
    return index;
}

std::optional<GapContents> gapFromOldIndex(Stream& file, const OldIndex& index, const GapEnds& ends) {
    auto find = [&](const AVIINDEXENTRY& e) -> std::optional<std::size_t> {
        const auto it = index.byOffset.find(e.dwChunkOffset());
        if (it == index.byOffset.end() || !sameId(idOf(index.entries[it->second]), idOf(e))) return std::nullopt;
        return it->second;
    };
    const std::optional<std::size_t> next = find(ends.next);
    if (!next || index.entries[*next].dwChunkLength() != ends.next.dwChunkLength()) return std::nullopt;
    std::size_t first = 0;
    GapContents g;
    g.source = "old index";
    std::uint64_t cursor = ends.from;
    if (ends.previous) {
        const std::optional<std::size_t> prev = find(*ends.previous);
        if (!prev || *prev >= *next) return std::nullopt;
        first = *prev + 1;
        const std::uint32_t trueSize = index.entries[*prev].dwChunkLength();
        if (trueSize != ends.previous->dwChunkLength()) {
            g.previousSize = trueSize;
            cursor = ends.moviStart + chunkNext(ends.previous->dwChunkOffset(), trueSize);
        }
    }
    const auto candidates = candidatesBetween(file, index, first, *next, ends);
    if (!candidates) return std::nullopt;
    if (g.previousSize) {
        // The true size must end the chunk where a whole one begins.
        const bool nextWhole = candidates->empty() || candidates->front().kept != Kept::Lost;
        const std::uint64_t nextPos = ends.moviStart + (candidates->empty() ? ends.next.dwChunkOffset()
                                                                            : candidates->front().entry.dwChunkOffset());
        if (!nextWhole || cursor != nextPos) return std::nullopt;
    }

    std::vector<LostChunk> lost;
    for (const Candidate& c : *candidates) {
        const std::uint64_t pos = std::uint64_t(ends.moviStart) + c.entry.dwChunkOffset();
        if (c.kept == Kept::Lost) {
            if (pos < cursor) return std::nullopt;  // inside a chunk the scan took whole
            lost.push_back({idOf(c.entry), c.entry.dwChunkLength()});
            continue;
        }
        if (pos < cursor || !explains(lost, pos - cursor)) return std::nullopt;
        addDestroyed(g, cursor, pos, lost);
        GapPiece p;
        p.whole = GapPiece::Whole{pos, idOf(c.entry), c.entry.dwChunkLength(), std::nullopt};
        if (c.kept == Kept::SizeFixed) p.whole->recordedSize = c.recordedSize;
        g.pieces.push_back(std::move(p));
        cursor = ends.moviStart + chunkNext(c.entry.dwChunkOffset(), c.entry.dwChunkLength());
    }
    if (cursor > ends.to || !explains(lost, ends.to - cursor)) return std::nullopt;
    addDestroyed(g, cursor, ends.to, lost);
    return g;
}

}  // namespace quorvel::rebuild
