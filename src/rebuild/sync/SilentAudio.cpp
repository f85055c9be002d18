#include "rebuild/sync/SilentAudio.h"

#include <algorithm>
#include <array>

#include "rebuild/sync/SilentAc3Frame.h"

namespace quorvel::rebuild {

namespace {

// kbit/s by bitrate index: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I; layers II and III.
constexpr std::uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr std::uint32_t kSampleRates[3] = {44100, 48000, 32000};

struct MpegHeader {
    int version;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer;    // 1, 2, 3
    std::uint32_t bitrate;
    std::uint32_t sampleRate;
};

[[nodiscard]] std::optional<MpegHeader> parseMpegHeader(const std::uint8_t* h) noexcept {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
    const int layer = 4 - layerBits;
    const int table = version == 3 ? layer - 1 : (layer == 1 ? 3 : 4);
    const int divisor = version == 3 ? 1 : (version == 2 ? 2 : 4);
    return MpegHeader{version, layer, std::uint32_t(kBitrates[table][bitrateIndex]) * 1000,
                      kSampleRates[rateIndex] / std::uint32_t(divisor)};
}

// The frame length without its padding slot, and the slot's size.
[[nodiscard]] std::uint32_t unpaddedLength(const MpegHeader& m) noexcept {
    if (m.layer == 1) return 12 * m.bitrate / m.sampleRate * 4;
    const std::uint32_t factor = (m.layer == 3 && m.version != 3) ? 72 : 144;
    return factor * m.bitrate / m.sampleRate;
}

// Frames of `header` (no CRC, nothing coded) that fill `size` bytes: as many
// whole frames as fit, padded ones making up the rest where the padding slots
// can; any rest stays zero, which decoders skip as no frame.
[[nodiscard]] std::vector<std::uint8_t> silentMpegFrames(const std::uint8_t* header, std::uint32_t size) {
    std::vector<std::uint8_t> out(size, 0);
    const MpegHeader m = *parseMpegHeader(header);
    const std::uint32_t plain = unpaddedLength(m);
    const std::uint32_t slot = m.layer == 1 ? 4 : 1;
    if (plain < 4) return out;
    const std::uint32_t frames = size / plain;
    const std::uint32_t rest = size - frames * plain;
    const std::uint32_t padded = rest % slot == 0 && rest / slot <= frames ? rest / slot : 0;
    std::size_t at = 0;
    for (std::uint32_t k = 0; k < frames; ++k) {
        const bool pad = k < padded;
        out[at] = header[0];
        out[at + 1] = std::uint8_t(header[1] | 0x01);  // protection bit set: no CRC follows
        out[at + 2] = std::uint8_t((header[2] & ~0x02) | (pad ? 0x02 : 0));
        out[at + 3] = header[3];
        at += plain + (pad ? slot : 0);
    }
    return out;
}

// Copies of the stream's silent AC-3 frame filling `size` bytes; any rest
// stays zero, which decoders skip as no frame.
[[nodiscard]] std::optional<SilentData> silentAc3Frames(const FrameStart& start, std::uint32_t size) {
    const std::optional<Ac3Format> format = readAc3Format(start);
    if (!format) return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> frame = silentAc3Frame(*format);
    if (!frame || size < frame->size()) return std::nullopt;
    std::vector<std::uint8_t> out(size, 0);
    for (std::size_t at = 0; at + frame->size() <= size; at += frame->size()) {
        std::copy(frame->begin(), frame->end(), out.begin() + long(at));
    }
    return SilentData{std::move(out), "silent AC-3 frames"};
}

}  // namespace

std::optional<std::uint32_t> mpegFrameLength(const std::uint8_t header[4]) noexcept {
    const std::optional<MpegHeader> m = parseMpegHeader(header);
    if (!m) return std::nullopt;
    const bool pad = (header[2] & 0x02) != 0;
    return unpaddedLength(*m) + (pad ? (m->layer == 1 ? 4 : 1) : 0);
}

SilentData silentAudio(const SyncStream& stream, std::uint32_t size,
                       const std::optional<FrameStart>& frameStart) {
    switch (stream.format) {
        case AudioFormat::Pcm:
            // 8-bit PCM is unsigned: its silence is 0x80.
            return {std::vector<std::uint8_t>(size, stream.bitsPerSample == 8 ? 0x80 : 0x00), "PCM zero bytes"};
        case AudioFormat::Mpeg:
            if (frameStart && parseMpegHeader(frameStart->data())) {
                return {silentMpegFrames(frameStart->data(), size), "silent MPEG audio frames"};
            }
            break;
        case AudioFormat::Ac3:
            if (frameStart) {
                if (std::optional<SilentData> frames = silentAc3Frames(*frameStart, size)) return std::move(*frames);
            }
            break;
        default: break;
    }
    return {std::vector<std::uint8_t>(size, 0), "zero bytes"};
}

}  // namespace quorvel::rebuild
