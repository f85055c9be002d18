#include "rebuild/sync/FillLayout.h"

#include "rebuild/streams/KeyframeRule.h"
#include "rebuild/sync/SilentAudio.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

struct Fill {
    ChunkId id;
    std::vector<std::uint8_t> bytes;  // the whole chunk, pad byte included
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
    bool video = false;
    const char* kind = "";
    std::string audioKind;
};

[[nodiscard]] std::vector<std::uint8_t> chunkBytes(const ChunkId& id, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(kChunkHeaderSize + data.size() + (data.size() & 1), 0);
    std::memcpy(out.data(), id.data(), 4);
    storeLE32(out.data() + 4, std::uint32_t(data.size()));
    std::copy(data.begin(), data.end(), out.begin() + kChunkHeaderSize);
    return out;
}

// The chunk that stands in for `lost`, or nullopt for a stream that has none.
[[nodiscard]] std::optional<Fill> fillFor(const LostChunk& lost, const FillContext& c) {
    const std::size_t n = streamNumberOf(lost.id);
    if (n >= c.streams->size()) return std::nullopt;
    const SyncStream& stream = (*c.streams)[n];
    Fill f;
    f.id = lost.id;
    if (stream.video && lost.id.bytes[2] == 'd') {
        f.video = true;
        f.kind = "empty video frames";
        f.bytes = chunkBytes(lost.id, {});
        return f;  // an empty chunk is never a keyframe
    }
    if (!stream.audio || lost.id.bytes[2] != 'w') return std::nullopt;
    SilentData silence = silentAudio(stream, lost.size, c.frameHeaders[n]);
    f.size = lost.size;
    f.audioKind = std::move(silence.kind);
    f.bytes = chunkBytes(lost.id, silence.bytes);
    return f;
}

void countUnfilled(SyncStretch& report, const ChunkId& id) { ++streamFill(report, streamNumberOf(id)).unfilledChunks; }

// Drops fills from the end until they fit. When 1 to 7 bytes would be left
// (no room for a JUNK header, and a next scan would take them for a size
// field a few bytes short) the last audio fill takes them as more of its
// silence, or else the last video fill is dropped, so that JUNK covers the
// rest. Returns the bytes left.
[[nodiscard]] std::uint64_t fitFills(std::vector<Fill>& fills, std::uint64_t room, SyncStretch& report) {
    auto total = [&] {
        std::uint64_t t = 0;
        for (const Fill& f : fills) t += f.bytes.size();
        return t;
    };
    while (!fills.empty() && total() > room) {
        countUnfilled(report, fills.back().id);
        fills.pop_back();
    }
    std::uint64_t rest = room - total();
    if (rest > 0 && rest < kChunkHeaderSize) {
        for (std::size_t k = fills.size(); k-- > 0;) {
            Fill& f = fills[k];
            if (f.video) continue;
            // The chunk grows to its padded size and the rest: an even size, no pad byte.
            const std::uint32_t size = f.size + (f.size & 1) + std::uint32_t(rest);
            const std::uint8_t silence = f.size > 0 ? f.bytes[kChunkHeaderSize + f.size - 1] : 0;
            f.bytes.resize(kChunkHeaderSize + f.size);
            f.bytes.resize(kChunkHeaderSize + size, silence);
            storeLE32(f.bytes.data() + 4, size);
            f.size = size;
            return 0;
        }
        for (std::size_t k = fills.size(); k-- > 0;) {
            if (!fills[k].video) continue;
            countUnfilled(report, fills[k].id);
            rest += fills[k].bytes.size();
            fills.erase(fills.begin() + long(k));
            break;
        }
    }
    return rest;
}

}  // namespace

SyncStreamFill& streamFill(SyncStretch& report, std::size_t stream) {
    for (SyncStreamFill& f : report.streams) {
        if (f.stream == stream) return f;
    }
    SyncStreamFill line;
    line.stream = stream;
    report.streams.push_back(std::move(line));
    return report.streams.back();
}

void layFills(const GapPiece::Destroyed& d, const FillContext& c, std::vector<SyncWrite>& writes,
              std::vector<FillEntry>& entries, SyncStretch& report) {
    std::vector<Fill> fills;
    for (const LostChunk& lost : d.lost) {
        SyncStreamFill& line = streamFill(report, streamNumberOf(lost.id));
        ++line.lostChunks;
        line.lostBytes += lost.size;
        if (std::optional<Fill> f = fillFor(lost, c)) {
            fills.push_back(std::move(*f));
        } else {
            ++line.unfilledChunks;
        }
    }
    // Nothing lost, nothing to write; and the scan rounds the sum of offset
    // and size: fills go at even offsets from movi, and end at one. A stretch
    // that ends at an odd offset (the chunk behind it shifted by garbage)
    // cannot be covered by chunks the scan steps over to that chunk.
    if (fills.empty()) return;
    if ((d.from - c.moviStart) % 2 != 0 || (d.to - c.moviStart) % 2 != 0) {
        for (const Fill& f : fills) countUnfilled(report, f.id);
        return;
    }
    const std::uint64_t rest = fitFills(fills, d.to - d.from, report);
    SyncWrite w{d.from, {}};
    for (const Fill& f : fills) {
        // The flag the scan gives the chunk as it is written (an empty one is never key).
        const KeyframeRule rule = c.catalog->ruleFor(f.id);
        const bool key = f.size > 0 && !needsPrefix(rule) && isKeyWithoutPrefix(rule, f.bytes[kChunkHeaderSize], f.size);
        entries.push_back({f.id, key ? AVIINDEXENTRY::AVIIF_KEYFRAME : 0, d.from + w.bytes.size(), f.size});
        w.bytes.insert(w.bytes.end(), f.bytes.begin(), f.bytes.end());
        SyncStreamFill& line = streamFill(report, streamNumberOf(f.id));
        ++line.filledChunks;
        line.filledBytes += f.size;
        line.fill = f.video ? f.kind : f.audioKind;
    }
    if (rest >= kChunkHeaderSize) {
        std::uint8_t junk[kChunkHeaderSize] = {'J', 'U', 'N', 'K'};
        storeLE32(junk + 4, std::uint32_t(rest - kChunkHeaderSize));
        w.bytes.insert(w.bytes.end(), junk, junk + kChunkHeaderSize);
    }
    if (!w.bytes.empty()) writes.push_back(std::move(w));
}

}  // namespace quorvel::rebuild
