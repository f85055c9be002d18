// MPEG audio (layers I to III of MPEG-1, MPEG-2 and MPEG-2.5): the format from
// the 4-byte frame header at the start of the chunk.

#include "header/probe/ProbeParts.h"

namespace quorvel::header {

namespace {

enum Version { Mpeg25 = 0, Mpeg2 = 2, Mpeg1 = 3 };

// kbit/s by bitrate index; index 0 (free format) and 15 are not kept.
constexpr std::uint16_t bitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 layers II, III
};

constexpr std::uint32_t mpeg1Rates[3] = {44100, 48000, 32000};

std::uint32_t bitrateKbps(unsigned version, unsigned layer, unsigned index) {
    if (version == Mpeg1) return bitrates[layer - 1][index];
    return bitrates[layer == 1 ? 3 : 4][index];
}

}  // namespace

AudioProbe probeMpegAudio(std::span<const std::uint8_t> chunk) {
    AudioProbe probe;
    if (chunk.size() < 4 || chunk[0] != 0xFF || (chunk[1] & 0xE0) != 0xE0) return probe;
    const unsigned version = (chunk[1] >> 3) & 3;
    const unsigned layer = 4 - ((chunk[1] >> 1) & 3);  // 4: reserved
    const unsigned bitrateIndex = chunk[2] >> 4;
    const unsigned rateIndex = (chunk[2] >> 2) & 3;
    const unsigned padding = (chunk[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return probe;

    probe.codec = layer == 1 ? AudioCodec::MpegLayer1
                : layer == 2 ? AudioCodec::MpegLayer2
                             : AudioCodec::MpegLayer3;
    probe.sampleRate = mpeg1Rates[rateIndex] >> (version == Mpeg1 ? 0 : version == Mpeg2 ? 1 : 2);
    probe.channels = (chunk[3] >> 6) == 3 ? 1 : 2;
    probe.bitrate = bitrateKbps(version, layer, bitrateIndex) * 1000;
    if (layer == 1) {
        probe.samplesPerFrame = 384;
        probe.frameBytes = (12 * probe.bitrate / probe.sampleRate + padding) * 4;
    } else {
        probe.samplesPerFrame = layer == 3 && version != Mpeg1 ? 576 : 1152;
        probe.frameBytes = probe.samplesPerFrame / 8 * probe.bitrate / probe.sampleRate + padding;
    }
    return probe;
}

}  // namespace quorvel::header
