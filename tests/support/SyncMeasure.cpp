#include "support/SyncMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <map>
#include <sstream>

#include "support/Ffmpeg.h"
#include "support/TempDir.h"

namespace quorvel::test {

namespace {

// A chunk's start time and whether it is video, by its file offset.
using Timeline = std::map<std::uint64_t, std::pair<bool, double>>;

struct Timing {
    std::uint32_t scale = 0, rate = 0, sampleSize = 0;
};

[[nodiscard]] Timeline indexTimeline(const Bytes& file) {
    const RiffLayout layout = readRiffLayout(file);
    std::map<int, Timing> timing;  // stream number -> its timing
    std::map<int, bool> isVideo;
    for (std::size_t n = 0; n < layout.streams.size(); ++n) {
        const std::uint32_t p = layout.streams[n].blockPos;
        timing[int(n)] = {readLE32At(file, p + 20), readLE32At(file, p + 24), readLE32At(file, p + 44)};
        isVideo[int(n)] = layout.streams[n].fccType == "vids";
    }
    Timeline out;
    if (!layout.idx1Pos) return out;
    std::map<int, std::uint64_t> played;  // chunks, or bytes where the stream is timed by bytes
    const std::vector<IndexEntry> index = readIndexAt(file, *layout.idx1Pos);
    // Some writers count the offsets from the start of the file.
    auto idAt = [&](std::uint64_t p) { return p + 4 <= file.size() ? std::string(file.begin() + long(p), file.begin() + long(p) + 4) : ""; };
    const std::uint64_t base =
        !index.empty() && idAt(layout.moviStart + index[0].offset) != index[0].ckid && idAt(index[0].offset) == index[0].ckid
            ? 0
            : layout.moviStart;
    for (const IndexEntry& e : index) {
        const int n = (e.ckid[0] - '0') * 10 + (e.ckid[1] - '0');
        if (!timing.count(n) || timing[n].rate == 0) continue;
        const Timing& t = timing[n];
        const bool byBytes = !isVideo[n] && t.sampleSize > 0;
        const double units = byBytes ? double(played[n]) / t.sampleSize : double(played[n]);
        out[base + e.offset] = {isVideo[n], units * t.scale / t.rate};
        played[n] += byBytes ? e.length : 1;
    }
    return out;
}

// `intervals` as ffprobe's -read_intervals takes it ("4.8%+2": a seek to 4.8 s,
// then two seconds of packets); empty for the whole file from its start.
[[nodiscard]] Timeline ffprobeTimeline(const std::string& path, const std::string& intervals = "") {
    const std::string seek = intervals.empty() ? "" : "-read_intervals " + shellQuote(intervals) + " ";
    std::istringstream in(commandOutput("ffprobe -v error " + seek +
                                        "-show_entries packet=stream_index,pts_time,pos -of csv=p=0 " +
                                        shellQuote(path) + " 2>/dev/null"));
    Timeline out;
    std::string line;
    while (std::getline(in, line)) {
        int stream = 0;
        double pts = 0;
        unsigned long long pos = 0;
        char c1 = 0, c2 = 0;
        std::istringstream fields(line);
        if (!(fields >> stream >> c1 >> pts >> c2 >> pos)) continue;
        // The clips of these tests put video first and audio second.
        out[pos] = {stream == 0, pts};
    }
    return out;
}

// At each video chunk of the repaired file that the clip holds, the audio
// chunk playing when it shows: how much its shift from the clip's time
// differs from the video chunk's. Where that audio chunk is none of the
// clip's (silence put in), nothing is measured.
[[nodiscard]] SyncDrift compare(const Timeline& clip, const Timeline& repaired) {
    struct Played {
        double time;
        bool mapped;
        double shift;
    };
    std::vector<Played> audio, video;
    for (const auto& [pos, chunk] : repaired) {
        const auto it = clip.find(pos);
        const bool mapped = it != clip.end() && it->second.first == chunk.first;
        (chunk.first ? video : audio).push_back({chunk.second, mapped, mapped ? chunk.second - it->second.second : 0});
    }
    auto byTime = [](const Played& x, const Played& y) { return x.time < y.time; };
    std::stable_sort(audio.begin(), audio.end(), byTime);
    std::stable_sort(video.begin(), video.end(), byTime);
    SyncDrift d;
    for (const Played& v : video) {
        if (!v.mapped) continue;
        ++d.mapped;
        auto it = std::upper_bound(audio.begin(), audio.end(), v, byTime);
        if (it == audio.begin() || !std::prev(it)->mapped) continue;
        d.atEnd = std::prev(it)->shift - v.shift;
        d.worst = std::max(d.worst, std::abs(d.atEnd));
    }
    return d;
}

}  // namespace

SyncDrift indexDrift(const Bytes& clip, const Bytes& repaired) {
    return compare(indexTimeline(clip), indexTimeline(repaired));
}

SyncDrift ffprobeDrift(const std::string& clipPath, const std::string& repairedPath) {
    return compare(ffprobeTimeline(clipPath), ffprobeTimeline(repairedPath));
}

SyncDrift ffprobeDriftAfterSeek(const std::string& clipPath, const std::string& repairedPath, double seconds) {
    std::ostringstream interval;
    interval << seconds << "%+2";
    return compare(ffprobeTimeline(clipPath), ffprobeTimeline(repairedPath, interval.str()));
}

}  // namespace quorvel::test
