#include "rebuild/sync/StretchEstimate.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "storage/FilePosition.h"
#include "rebuild/streams/StreamCatalog.h"
#include "rebuild/sync/ScannedEntries.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

constexpr std::uint32_t kWindowEntries = 64;  // entries looked at on each side
constexpr std::size_t kLeastEachSide = 16;

// What the entries on both sides tell of one stream.
struct StreamSide {
    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0;                     // data bytes
    double squares = 0;                          // the sizes squared, summed
    std::map<std::uint32_t, std::uint32_t> sizes;  // how often each size occurs
    ChunkId id;

    [[nodiscard]] std::uint32_t typicalSize() const {
        return std::max_element(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    }
    [[nodiscard]] double meanExtent() const { return double(bytes) / chunks + kChunkHeaderSize + 0.5; }
    // How far the sizes spread (their standard deviation): a coded stream's
    // keyframes are many times its other frames.
    [[nodiscard]] double spread() const {
        const double mean = double(bytes) / chunks;
        return std::sqrt(std::max(0.0, squares / chunks - mean * mean));
    }
};

struct Around {
    std::map<std::size_t, StreamSide> sides;
    std::vector<ScannedEntry> before;  // the entries in front of the stretch, in order
    std::vector<ScannedEntry> after;   // behind it
};

[[nodiscard]] Around lookAround(RebuildState& s, const SyncGap& gap) {
    Around out;
    const std::uint32_t first = gap.entriesBefore > kWindowEntries ? gap.entriesBefore - kWindowEntries : 0;
    const std::uint32_t end = std::min(s.entryCount, gap.entriesBefore + kWindowEntries);
    for (std::uint32_t k = first; k < end; ++k) {
        const ScannedEntry e = scannedEntry(s, k);
        StreamSide& side = out.sides[streamNumberOf(e.id)];
        side.id = e.id;
        ++side.chunks;
        side.bytes += e.size;
        side.squares += double(e.size) * e.size;
        ++side.sizes[e.size];
        (k < gap.entriesBefore ? out.before : out.after).push_back(e);
    }
    return out;
}

struct Counts {
    std::uint32_t video = 0;
    std::uint32_t audio = 0;
};

// How far audio runs ahead of video (seconds) behind each entry, from 0 in
// front of the first one, with the entry's file offset.
struct Lead {
    double pos;
    double lead;
};

[[nodiscard]] std::vector<Lead> leads(const std::vector<ScannedEntry>& entries, const std::vector<SyncStream>& streams) {
    std::vector<Lead> out;
    double lead = 0;
    for (const ScannedEntry& e : entries) {
        const std::size_t n = streamNumberOf(e.id);
        if (n >= streams.size()) continue;
        const double t = chunkSeconds(streams[n], e.size);
        if (streams[n].video) lead -= t;
        if (streams[n].audio) lead += t;
        out.push_back({double(e.pos), lead});
    }
    return out;
}

// The least-squares slope of lead over file offset (seconds a byte), and the
// spread of the leads around that line.
struct Trend {
    double slope = 0;
    double spread = 0;
};

[[nodiscard]] Trend trendOf(const std::vector<Lead>& l) {
    Trend t;
    if (l.size() < 8) return t;
    double mx = 0, my = 0;
    for (const Lead& p : l) mx += p.pos, my += p.lead;
    mx /= double(l.size());
    my /= double(l.size());
    double sxy = 0, sxx = 0;
    for (const Lead& p : l) sxy += (p.pos - mx) * (p.lead - my), sxx += (p.pos - mx) * (p.pos - mx);
    if (sxx <= 0) return t;
    t.slope = sxy / sxx;
    double low = 0, high = 0;
    for (const Lead& p : l) {
        const double r = p.lead - my - t.slope * (p.pos - mx);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    t.spread = high - low;
    return t;
}

// A writer interleaves by time, within a band of how far audio may run ahead
// of video: the band seen in front of the stretch. A loss of `shift` seconds
// more audio than video moves everything behind the stretch by it; how far
// that leaves the band (seconds). Where the lead runs off steadily (a header
// rate that is not the data's), it is taken along that line.
struct LeadBand {
    double low = 0, high = 0;
    double atGap = 0;
    double gapPos = 0;  // where the stretch begins
    double slope = 0;
    std::vector<Lead> behind;  // the leads behind the stretch, counted from atGap with no loss

    [[nodiscard]] double outside(double shift) const {
        double worst = 0;
        for (const Lead& l : behind) {
            const double v = atGap + shift + l.lead - slope * (l.pos - gapPos);
            worst = std::max({worst, low - v, v - high});
        }
        return worst;
    }
};

[[nodiscard]] LeadBand leadBand(const Around& around, const std::vector<SyncStream>& streams, double gapPos) {
    LeadBand band;
    band.gapPos = gapPos;
    const std::vector<Lead> before = leads(around.before, streams);
    band.behind = leads(around.after, streams);
    const Trend front = trendOf(before), back = trendOf(band.behind);
    const double span = before.empty() ? 0 : before.back().pos - before.front().pos;
    // Only a trend that outruns the writer's own swing is one.
    if (std::abs(front.slope) * span > 2 * front.spread && front.slope * back.slope > 0) {
        band.slope = (front.slope + back.slope) / 2;
    }
    for (const Lead& l : before) {
        const double v = l.lead - band.slope * (l.pos - gapPos);
        band.low = std::min(band.low, v);
        band.high = std::max(band.high, v);
        band.atGap = l.lead;
    }
    // The band counts from the lead in front of the stretch.
    if (!before.empty()) {
        const double detrendedAtGap = before.back().lead - band.slope * (before.back().pos - gapPos);
        band.low = std::min(band.low, detrendedAtGap);
        band.high = std::max(band.high, detrendedAtGap);
    }
    return band;
}

// One video and one audio stream: the counts whose bytes fill the stretch and
// that keep the lead of audio over video behind it within the band the writer
// kept in front of it. How much the bytes weigh falls with how far the
// frames' sizes spread; the video counts tried are those the bytes tell and
// those the audio's duration tells.
[[nodiscard]] Counts fitPair(double length, const StreamSide& v, double frame, double audioExtent, double audioChunk,
                             const LeadBand& band) {
    const double videoExtent = v.meanExtent();
    const double spread = v.spread();
    Counts best;
    double bestCost = 1e300;
    const auto maxAudio = std::uint32_t(length / audioExtent);
    for (std::uint32_t na = 0; na <= maxAudio; ++na) {
        const double videoBytes = length - na * audioExtent;
        const double byBytes = std::round(videoBytes / videoExtent);
        const double byTime = std::round(na * audioChunk / frame);
        for (const double guess : {byBytes - 1, byBytes, byBytes + 1, byTime - 1, byTime, byTime + 1}) {
            if (guess < 0 || guess * kChunkHeaderSize > videoBytes) continue;
            const double tolerance = videoExtent + spread * std::sqrt(std::max(1.0, guess));
            const double cost = std::abs(videoBytes - guess * videoExtent) / tolerance +
                                band.outside(na * audioChunk - guess * frame) / frame;
            if (cost < bestCost) {
                bestCost = cost;
                best = {std::uint32_t(guess), na};
            }
        }
    }
    return best;
}

// The lost chunks in the order of their times.
[[nodiscard]] std::vector<LostChunk> interleave(std::vector<std::pair<double, LostChunk>> timed) {
    std::stable_sort(timed.begin(), timed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<LostChunk> out;
    for (auto& t : timed) out.push_back(t.second);
    return out;
}

void addLost(std::vector<std::pair<double, LostChunk>>& timed, const StreamSide& side, std::uint32_t count,
             std::uint32_t size, double each) {
    for (std::uint32_t k = 0; k < count; ++k) timed.push_back({k * each, LostChunk{side.id, size}});
}

}  // namespace

std::optional<GapContents> estimateGap(RebuildState& s, const std::vector<SyncStream>& streams, const SyncGap& gap,
                                       const GapEnds& ends) {
    const Around around = lookAround(s, gap);
    // Too few chunks on a side tell no interleave: the estimate would turn
    // with every chunk put in around it.
    if (around.before.size() < kLeastEachSide || around.after.size() < kLeastEachSide) return std::nullopt;
    const std::map<std::size_t, StreamSide>& sides = around.sides;
    const double length = double(ends.to - ends.from);
    const StreamSide* video = nullptr;
    const StreamSide* audio = nullptr;
    std::size_t audioStream = 0;
    std::size_t audioStreams = 0;
    for (const auto& [n, side] : sides) {
        if (n >= streams.size()) return std::nullopt;
        if (streams[n].video && !video) video = &side;
        if (streams[n].audio && side.typicalSize() > 0) {
            ++audioStreams;
            audio = &side;
            audioStream = n;
        }
    }
    if (!video && !audio) return std::nullopt;
    if (audioStreams > 1) return std::nullopt;  // the share of each is not told by one equation

    std::vector<std::pair<double, LostChunk>> timed;
    const std::size_t videoStream = video ? streamNumberOf(video->id) : 0;
    const double frame = video ? chunkSeconds(streams[videoStream], 0) : 0;
    if (audio) {
        const std::uint32_t size = audio->typicalSize();
        const double extent = kChunkHeaderSize + double(size) + (size & 1);
        const double each = chunkSeconds(streams[audioStream], size);
        Counts c;
        if (video && frame > 0 && each > 0) {
            c = fitPair(length, *video, frame, extent, each, leadBand(around, streams, double(ends.from)));
        } else {
            c.audio = std::uint32_t(std::lround(length / extent));
        }
        addLost(timed, *audio, c.audio, size, each);
        if (video) addLost(timed, *video, c.video, video->typicalSize(), frame);
    } else {
        addLost(timed, *video, std::uint32_t(std::lround(length / video->meanExtent())), video->typicalSize(), frame);
    }
    GapContents g{"estimate", std::nullopt, {}};
    GapPiece piece;
    piece.destroyed = {ends.from, ends.to, interleave(std::move(timed))};
    g.pieces.push_back(std::move(piece));
    return g;
}

}  // namespace quorvel::rebuild
