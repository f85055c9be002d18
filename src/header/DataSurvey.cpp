#include "header/DataSurvey.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "avi/ByteOrder.h"

namespace quorvel::header {

namespace {

constexpr std::size_t kProbeBytes = 4096;        // enough for a JPEG SOF, an SPS, a VOL
constexpr std::size_t kChunksProbed = 4096;      // per stream, before giving up on telling the codec
// MPEG-4: VOP times enough to see the frame step among B-frames and dropped
// frames, read from whole chunks (a packed chunk's B-VOP follows its P-VOP).
constexpr std::size_t kVopTicksKept = 64;
constexpr std::size_t kVopChunkBytes = 1 << 20;
constexpr std::uint32_t kAudioChunksAgreeing = 8;
constexpr int kChainLinks = 3;                   // data chunks that make a chain
constexpr std::size_t kSearchBlock = 1 << 20;

[[nodiscard]] bool isDigit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// Reads four bytes that need no terminator. The two decimal digits are the stream number, so
// "01wb" is audio of stream 1 and numbers run from 0 to 99.
[[nodiscard]] std::optional<ChunkKind> dataKind(const std::uint8_t* id) noexcept {
    if (!isDigit(id[0]) || !isDigit(id[1])) return std::nullopt;
    if (id[2] == 'd' && id[3] == 'c') return ChunkKind::Compressed;
    if (id[2] == 'd' && id[3] == 'b') return ChunkKind::Uncompressed;
    if (id[2] == 'w' && id[3] == 'b') return ChunkKind::Audio;
    return std::nullopt;
}

// Chunks a movi list holds besides data: stepped over, not counted.
[[nodiscard]] bool isOtherMoviChunk(const std::uint8_t* id) noexcept {
    return std::memcmp(id, "JUNK", 4) == 0 || (id[0] == 'i' && id[1] == 'x' && isDigit(id[2]) && isDigit(id[3])) ||
           (isDigit(id[0]) && isDigit(id[1]) && id[2] == 'p' && id[3] == 'c');
}

struct ChunkHead {
    std::uint8_t id[4];
    std::uint32_t size;
};

[[nodiscard]] std::optional<ChunkHead> readHead(storage::Stream& f, std::uint64_t pos) {
    std::uint8_t raw[8];
    f.seek(pos);
    if (f.read(raw, 8) != 8) return std::nullopt;
    ChunkHead h;
    std::memcpy(h.id, raw, 4);
    h.size = avi::loadLE32(raw + 4);
    return h;
}

// Adds the eight head bytes, the payload and the pad byte that keeps chunks on even lengths: a
// chunk at 100 with size 5 is followed at 114. The sum is 64 bits wide, so a size near 4 GiB does
// not wrap.
[[nodiscard]] std::uint64_t behind(std::uint64_t pos, std::uint32_t size) noexcept {
    return pos + 8 + size + (size & 1);
}

// Where the chunk at pos is followed by the next one, for a chunk that a chain
// may hold; nothing when it may not.
enum class Link { Data, Step, ListIn, Index, Broken };

[[nodiscard]] Link linkOf(const ChunkHead& h) noexcept {
    if (dataKind(h.id)) return Link::Data;
    if (std::memcmp(h.id, "LIST", 4) == 0) return Link::ListIn;
    if (std::memcmp(h.id, "idx1", 4) == 0) return Link::Index;
    if (isOtherMoviChunk(h.id)) return Link::Step;
    return Link::Broken;
}

// Whether a data chunk at pos begins a chain: kChainLinks data chunks in a
// row, or fewer that reach the end of the file or an idx1.
[[nodiscard]] bool beginsChain(storage::Stream& f, std::uint64_t pos, std::uint64_t fileSize) {
    int data = 0;
    // Caps the walk at 12 heads, so a long run of JUNK or LIST heads cannot make one candidate
    // expensive.
    for (int steps = 0; steps < 4 * kChainLinks; ++steps) {
        if (pos >= fileSize) return data >= 1;
        const std::optional<ChunkHead> h = readHead(f, pos);
        if (!h) return data >= 1;
        const Link link = linkOf(*h);
        if (link == Link::Broken) return false;
        // An index needs two data chunks in front of it, while the end of the file is content with
        // one.
        if (link == Link::Index) return data >= 2;
        if (link == Link::ListIn) {
            // Steps into the list instead of over it: 12 bytes are its id, size and type, and its
            // chunks then continue the chain.
            pos += 12;
            continue;
        }
        if (link == Link::Data) {
            if (steps == 0 || behind(pos, h->size) <= fileSize) ++data;
            if (data >= kChainLinks) return true;
        }
        const std::uint64_t next = behind(pos, h->size);
        // A chunk that overshoots the file passes if it is data behind an earlier chunk. A
        // candidate whose very first size overshoots is refused, since chance bytes that look like
        // an id tend to carry such sizes.
        if (next > fileSize) return link == Link::Data && data >= 1 && steps > 0;  // a cut last chunk
        pos = next;
    }
    return data >= 1;
}

// The first position at or behind `from` (below `limit`) that begins a chain.
[[nodiscard]] std::optional<std::uint64_t> findChain(storage::Stream& f, std::uint64_t from, std::uint64_t limit,
                                                     std::uint64_t fileSize) {
    // Three extra bytes let an id that straddles two blocks be seen whole; start positions stay
    // below kSearchBlock, so none is tested twice.
    std::vector<std::uint8_t> block(kSearchBlock + 3);
    for (std::uint64_t at = from; at < limit && at + 8 <= fileSize; at += kSearchBlock) {
        f.seek(at);
        const std::size_t got = f.read(block.data(), block.size());
        for (std::size_t i = 0; i + 4 <= got && i < kSearchBlock; ++i) {
            if (!dataKind(&block[i])) continue;
            // This moves the stream, which does no harm: the block is already in memory and the
            // next one is read after a fresh seek.
            if (beginsChain(f, at + i, fileSize)) return at + i;
        }
    }
    return std::nullopt;
}

class Surveyor {
public:
    Surveyor(storage::Stream& f, DataSurvey& out) : f_(f), out_(out) {}

    // The chunk must already be known as data, because the kind is dereferenced unchecked and the
    // digits are taken as they are: "07dc" is stream 7.
    void count(std::uint64_t pos, const ChunkHead& h) {
        const std::size_t n = std::size_t((h.id[0] - '0') * 10 + (h.id[1] - '0'));
        StreamSurvey& s = streamOf(n, *dataKind(h.id));
        ++s.chunks;
        s.bytes += h.size;
        s.largest = std::max(s.largest, h.size);
        // Empty chunks count as chunks but say nothing about sizes or codec; a zero firstSize can
        // therefore mean that no data has been seen yet.
        if (h.size == 0) return;
        if (s.firstSize == 0) s.firstSize = h.size;
        s.sameSize = s.sameSize && h.size == s.firstSize;
        // gcd(0, x) is x, so the initial 0 takes on the first size; sizes 1152 and 768 then leave
        // 384.
        s.sizeGcd = std::gcd(s.sizeGcd, std::uint64_t(h.size));
        probe(s, pos, h.size);
    }

private:
    // Finds the stream or inserts it in number order, then looks it up again, which ends after one
    // more call. The kind comes from the stream's first chunk. A later insertion can move the
    // elements, so the reference must not be kept across calls.
    StreamSurvey& streamOf(std::size_t n, ChunkKind kind) {
        auto it = std::find_if(out_.streams.begin(), out_.streams.end(), [&](const StreamSurvey& s) { return s.number == n; });
        if (it != out_.streams.end()) return *it;
        StreamSurvey s;
        s.number = n;
        s.kind = kind;
        out_.streams.insert(std::upper_bound(out_.streams.begin(), out_.streams.end(), n,
                                             [](std::size_t v, const StreamSurvey& e) { return v < e.number; }),
                            s);
        return streamOf(n, kind);
    }

    std::span<const std::uint8_t> firstBytes(std::uint64_t pos, std::uint32_t size,
                                             std::size_t limit = kProbeBytes) {
        buffer_.resize(std::min<std::size_t>(size, limit));
        f_.seek(pos + 8);
        buffer_.resize(f_.read(buffer_.data(), buffer_.size()));
        return buffer_;
    }

    // PCM samples can begin like a frame header by chance: the first
    // kAudioChunksAgreeing chunks with data must all show the same format.
    void probeAudioChunk(StreamSurvey& s, std::uint64_t pos, std::uint32_t size) {
        if (s.audioProbed >= kAudioChunksAgreeing) return;
        const AudioProbe p = probeAudio(firstBytes(pos, size));
        const bool agrees = p.codec != AudioCodec::Unknown && p.codec == s.audio.codec &&
                            p.sampleRate == s.audio.sampleRate && p.channels == s.audio.channels;
        // The first chunk sets the format to match, and audioProbed doubles as the verdict. If it
        // shows 44100 Hz and the second 48000 Hz, the format is cleared and the counter jumps to
        // 8, so no later chunk is probed. An unknown first chunk ends the same way at the second.
        if (s.audioProbed == 0) {
            s.audio = p;
        } else if (!agrees) {
            s.audio = AudioProbe{};
            s.audioProbed = kAudioChunksAgreeing;
            return;
        }
        ++s.audioProbed;
    }

    void clockVops(StreamSurvey& s, std::uint64_t pos, std::uint32_t size) {
        if (s.vopTicks.size() >= kVopTicksKept) return;
        auto clock = clocks_.try_emplace(s.number, s.video).first;
        clock->second.addChunk(firstBytes(pos, size, kVopChunkBytes), s.vopTicks);
        if (s.vopTicks.size() > kVopTicksKept) s.vopTicks.resize(kVopTicksKept);
    }

    void probe(StreamSurvey& s, std::uint64_t pos, std::uint32_t size) {
        if (!s.isVideo()) {
            probeAudioChunk(s, pos, size);
            return;
        }
        const bool sized = s.video.codec != VideoCodec::Unknown && s.video.width != 0;
        if (sized) {
            if (s.video.codec == VideoCodec::Mpeg4Part2) clockVops(s, pos, size);
            return;
        }
        if (s.chunks > kChunksProbed) return;
        const VideoProbe p = probeVideo(firstBytes(pos, size));
        if (p.codec == VideoCodec::Unknown) return;
        if (s.video.codec == VideoCodec::Unknown || p.width != 0) s.video = p;
        if (p.codec == VideoCodec::Mpeg4Part2 && p.width != 0) clockVops(s, pos, size);
    }

    storage::Stream& f_;
    DataSurvey& out_;
    std::vector<std::uint8_t> buffer_;
    std::map<std::size_t, VopClock> clocks_;  // by stream number, from its first VOL on
};

}  // namespace

DataSurvey surveyDataChunks(storage::Stream& file, std::uint64_t chunkLimit, std::uint64_t searchLimit) {
    DataSurvey out;
    const std::optional<std::uint64_t> size = file.size();
    if (!size) return out;
    out.fileSize = *size;
    std::optional<std::uint64_t> start = findChain(file, 0, searchLimit, out.fileSize);
    if (!start) return out;
    out.found = true;
    out.firstChunkPos = *start;
    if (*start >= 12) {
        std::uint8_t list[12];
        file.seek(*start - 12);
        if (file.read(list, 12) == 12 && std::memcmp(list, "LIST", 4) == 0 && std::memcmp(list + 8, "movi", 4) == 0) {
            out.moviListPos = *start - 12;
        }
    }

    Surveyor surveyor(file, out);
    std::uint64_t pos = *start;
    std::uint64_t counted = 0;
    while (pos < out.fileSize) {
        if (chunkLimit != 0 && counted >= chunkLimit) {
            out.complete = false;
            break;
        }
        const std::optional<ChunkHead> h = readHead(file, pos);
        if (!h) break;
        const Link link = linkOf(*h);
        if (link == Link::Index) break;
        if (link == Link::ListIn) {
            pos += 12;
            continue;
        }
        if (link == Link::Broken || (link == Link::Data && pos + 8 + h->size > out.fileSize)) {
            // Invalid data, or a chunk that claims more than the file holds: search past it.
            const std::optional<std::uint64_t> next = findChain(file, pos + 1, out.fileSize, out.fileSize);
            if (!next) break;
            out.invalidBytes += *next - pos;
            pos = *next;
            continue;
        }
        if (link == Link::Data) {
            surveyor.count(pos, *h);
            ++counted;
        }
        pos = behind(pos, h->size);
    }
    out.chainEnd = std::min(pos, out.fileSize);
    return out;
}

}  // namespace quorvel::header
