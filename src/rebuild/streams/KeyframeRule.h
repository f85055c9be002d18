#pragma once
// How the scan decides a data chunk's keyframe flag. Each stream gets a rule
// from its codec; some rules look at a bounded prefix of the chunk's data.

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quorvel::rebuild {

enum class KeyframeRule : std::uint8_t {
    FirstByte,    // key when bit 0x40 of the first data byte is clear (MS-MPEG4 v1-v3, unknown codecs);
                  // an empty chunk is never key
    Always,       // audio: every chunk with data is key (a size-0 chunk is an empty placeholder)
    IntraOnly,    // every chunk with data is key; a size-0 (dropped) frame is not
    Mpeg4Visual,  // key when the first VOP is a coded I-VOP; an uncoded I-VOP in front is passed over
    H264,         // key when an IDR slice comes before the first non-IDR slice
    MpegVideo,    // MPEG-1/2: key when the first picture is an I picture
    Ffv1,         // key when the frame's first range-coded bit, its keyframe bit, is 1
};

// A prefix rule reads the chunk's data in growing steps, each only when the
// bytes so far did not settle the question: a frame that is not a keyframe
// mostly begins with its picture header, a keyframe with a few headers in
// front of it. Every byte read costs, since the scan otherwise touches only
// the chunk headers; kKeyframePrefixMax bounds it.
inline constexpr std::size_t kKeyframePrefixSteps[] = {16, 256, 4000};
inline constexpr std::size_t kKeyframePrefixMax = 4000;
static_assert(kKeyframePrefixSteps[std::size(kKeyframePrefixSteps) - 1] == kKeyframePrefixMax);

[[nodiscard]] constexpr bool needsPrefix(KeyframeRule rule) noexcept {
    return rule == KeyframeRule::Mpeg4Visual || rule == KeyframeRule::H264 || rule == KeyframeRule::MpegVideo ||
           rule == KeyframeRule::Ffv1;
}

// The rule of a video stream from its strh fccHandler and, when the stream has a
// strf with a BITMAPINFOHEADER, its biCompression. biCompression wins when it
// names a known codec (a "divx" handler over "DIV3" data is MS-MPEG4).
[[nodiscard]] KeyframeRule videoRuleFor(std::uint32_t fccHandler, bool haveCompression,
                                        std::uint32_t biCompression) noexcept;

enum class PrefixVerdict { Key, NotKey, Undecided };

// The prefix tests. Undecided: the prefix ends before the answer. dataEnds:
// the n bytes are the whole chunk.
[[nodiscard]] PrefixVerdict mpeg4VisualVerdict(const std::uint8_t* data, std::size_t n, bool dataEnds) noexcept;
[[nodiscard]] PrefixVerdict h264Verdict(const std::uint8_t* data, std::size_t n) noexcept;
[[nodiscard]] PrefixVerdict mpegVideoVerdict(const std::uint8_t* data, std::size_t n) noexcept;
[[nodiscard]] PrefixVerdict ffv1Verdict(const std::uint8_t* data, std::size_t n) noexcept;
[[nodiscard]] PrefixVerdict prefixVerdict(KeyframeRule rule, const std::uint8_t* data, std::size_t n,
                                          bool dataEnds) noexcept;

// The flag of a rule that needs no prefix.
[[nodiscard]] bool isKeyWithoutPrefix(KeyframeRule rule, std::uint8_t firstDataByte,
                                      std::uint32_t chunkSize) noexcept;

}  // namespace quorvel::rebuild
