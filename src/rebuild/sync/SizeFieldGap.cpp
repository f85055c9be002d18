#include <algorithm>

#include "rebuild/streams/DataChunkId.h"
#include "rebuild/streams/StreamCatalog.h"
#include "rebuild/sync/StretchEstimate.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

constexpr std::uint32_t kFewBytes = 16;                    // a size "off by a few bytes"
constexpr std::uint64_t kSearchLimit = 8u << 20;           // how far into a chunk its true end is looked for
constexpr int kChainLimit = 4096;

struct Walk {
    Stream& file;
    const std::vector<SyncStream>& streams;
    std::uint32_t moviStart;
    std::uint64_t fileSize;

    // A data chunk header of one of the file's streams whose data are in the file.
    [[nodiscard]] std::optional<ChunkHeader> validAt(std::uint64_t pos) const {
        const std::optional<ChunkHeader> h = readChunkHeaderAt(file, pos);
        if (!h || !isDataChunkId(h->id)) return std::nullopt;
        const std::size_t n = streamNumberOf(h->id);
        if (n >= streams.size()) return std::nullopt;
        const bool video = h->id.bytes[2] == 'd';
        if (video ? !streams[n].video : !streams[n].audio) return std::nullopt;
        if (pos + kChunkHeaderSize + h->size > fileSize) return std::nullopt;
        return h;
    }

    // The whole chunks from `pos` on that end exactly at `to`, or nullopt.
    [[nodiscard]] std::optional<std::vector<GapPiece>> chain(std::uint64_t pos, std::uint64_t to) const {
        std::vector<GapPiece> out;
        for (int k = 0; k < kChainLimit && pos < to; ++k) {
            const std::optional<ChunkHeader> h = validAt(pos);
            if (!h) return std::nullopt;
            GapPiece p;
            p.whole = GapPiece::Whole{pos, h->id, h->size, std::nullopt};
            out.push_back(std::move(p));
            pos = moviStart + chunkNext(pos - moviStart, h->size);
        }
        if (pos != to) return std::nullopt;
        return out;
    }
};

// The size of a chunk at `pos` whose data (and pad byte) end at `next`: an odd
// one when the last byte is a zero pad byte, else an even one.
[[nodiscard]] std::uint32_t sizeEndingAt(Stream& file, std::uint64_t pos, std::uint64_t next) {
    const auto span = std::uint32_t(next - pos - kChunkHeaderSize);
    if (span == 0) return 0;
    std::uint8_t last = 1;
    file.seek(next - 1);
    (void)file.read(&last, 1);
    return last == 0 ? span - 1 : span;
}

// Sizes a wrong size field may have come from: one bit flipped, or a few bytes off.
[[nodiscard]] std::vector<std::uint32_t> plausibleSizes(std::uint32_t recorded) {
    std::vector<std::uint32_t> out;
    for (int b = 0; b < 32; ++b) out.push_back(recorded ^ (std::uint32_t(1) << b));
    for (std::uint32_t d = 1; d <= kFewBytes; ++d) {
        out.push_back(recorded + d);
        if (d <= recorded) out.push_back(recorded - d);
    }
    return out;
}

// The chunk the scan took in front of the stretch ends elsewhere than its
// size field says: a plausible size ends it where whole chunks lead up to the
// chunk behind the stretch.
[[nodiscard]] std::optional<GapContents> previousSizeWrong(const Walk& w, const GapEnds& ends) {
    const AVIINDEXENTRY& prev = *ends.previous;
    if (std::uint64_t(w.moviStart) + chunkNext(prev.dwChunkOffset(), prev.dwChunkLength()) != ends.from) return std::nullopt;
    for (const std::uint32_t size : plausibleSizes(prev.dwChunkLength())) {
        const std::uint64_t next = w.moviStart + chunkNext(prev.dwChunkOffset(), size);
        if (next > ends.to) continue;
        std::optional<std::vector<GapPiece>> chain = w.chain(next, ends.to);
        if (!chain) continue;
        GapContents g{"size field", sizeEndingAt(w.file, w.moviStart + prev.dwChunkOffset(), next), std::move(*chain)};
        return g;
    }
    return std::nullopt;
}

// The stretch begins with a chunk header whose size the scan could not trust:
// its true end is where the first valid chunk header behind its data start
// leads with whole chunks up to the chunk behind the stretch.
[[nodiscard]] std::optional<GapContents> firstChunkSizeWrong(const Walk& w, const GapEnds& ends) {
    const std::optional<ChunkHeader> raw = readChunkHeaderAt(w.file, ends.from);
    if (!raw || !isDataChunkId(raw->id) || (ends.from - w.moviStart) % 2 != 0) return std::nullopt;
    const std::uint64_t dataStart = ends.from + kChunkHeaderSize;
    const std::uint64_t limit = std::min(ends.to, dataStart + kSearchLimit);
    for (std::uint64_t p = dataStart; p <= limit; p += 2) {
        if (!w.validAt(p)) continue;
        std::optional<std::vector<GapPiece>> chain = w.chain(p, ends.to);
        if (!chain) continue;
        const std::uint32_t size = sizeEndingAt(w.file, ends.from, p);
        GapContents g{"size field", std::nullopt, {}};
        GapPiece first;
        first.whole = GapPiece::Whole{ends.from, raw->id, size, raw->size};
        g.pieces.push_back(std::move(first));
        for (GapPiece& piece : *chain) g.pieces.push_back(std::move(piece));
        return g;
    }
    return std::nullopt;
}

}  // namespace

std::optional<GapContents> gapFromSizeField(Stream& file, const std::vector<SyncStream>& streams, const GapEnds& ends) {
    const Walk w{file, streams, ends.moviStart, file.size().value_or(0)};
    if (ends.previous) {
        if (auto g = previousSizeWrong(w, ends)) return g;
    }
    return firstChunkSizeWrong(w, ends);
}

}  // namespace quorvel::rebuild
