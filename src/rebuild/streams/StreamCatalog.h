#pragma once
// What the rebuild knows of each stream before the scan: the keyframe rule its
// codec gives, by stream number (the two digits of a data chunk's id, counted
// in the order in which the header walk visits the stream headers).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "avi/ChunkId.h"
#include "storage/Stream.h"
#include "rebuild/streams/KeyframeRule.h"

namespace quorvel::rebuild {

// Two digits give at most 100 stream numbers.
inline constexpr std::size_t kMaxStreams = 100;

// Where one data chunk's data lies.
struct ChunkSample {
    std::uint64_t dataPos = 0;
    std::uint32_t size = 0;
};

// What the scan indexed of one stream.
struct StreamTally {
    static constexpr std::size_t kSamples = 2;

    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0;  // the chunks' dwChunkLength summed
    // The stream's first non-empty chunks: what its data says of its format.
    std::array<ChunkSample, kSamples> samples{};
    std::size_t sampled = 0;

    // Counts a chunk whose data of `size` bytes begins at dataPos.
    void count(std::uint64_t dataPos, std::uint32_t size) noexcept {
        ++chunks;
        bytes += size;
        if (size != 0 && sampled < kSamples) samples[sampled++] = {dataPos, size};
    }
};

// The stream number of a data chunk id, whose first two characters are digits.
[[nodiscard]] inline std::size_t streamNumberOf(const avi::ChunkId& id) noexcept {
    return std::size_t(id.bytes[0] - '0') * 10 + std::size_t(id.bytes[1] - '0');
}

class StreamCatalog {
public:
    // An empty catalog (no streams read from a file) gives every chunk the
    // first-byte rule.
    [[nodiscard]] KeyframeRule ruleFor(const avi::ChunkId& dataChunkId) const noexcept {
        if (!known_) return KeyframeRule::FirstByte;
        if (dataChunkId.bytes[2] == 'w') return KeyframeRule::Always;  // "wb": audio
        const std::size_t n = streamNumberOf(dataChunkId);
        return n < count_ ? rules_[n] : KeyframeRule::FirstByte;
    }

    // Appends the next stream in walk order; streams beyond the 100th are dropped.
    void add(KeyframeRule rule) noexcept {
        known_ = true;
        if (count_ < kMaxStreams) rules_[count_++] = rule;
    }
    void markRead() noexcept { known_ = true; }

    [[nodiscard]] bool known() const noexcept { return known_; }
    [[nodiscard]] std::size_t count() const noexcept { return count_; }
    [[nodiscard]] KeyframeRule rule(std::size_t stream) const noexcept { return rules_[stream]; }

private:
    std::array<KeyframeRule, kMaxStreams> rules_{};
    std::size_t count_ = 0;
    bool known_ = false;
};

// Walks the stream headers of the file: "auds" streams are always key, "vids"
// streams get the rule of their codec (fccHandler, and biCompression from the
// strf that follows the strh in the strl list), other types the first-byte rule.
[[nodiscard]] StreamCatalog readStreamCatalog(storage::Stream& aviFile);

// The fccType of every stream header, in walk order, for the reports.
[[nodiscard]] std::vector<std::string> readStreamTypes(storage::Stream& aviFile);

}  // namespace quorvel::rebuild
