// AC-3: the format from the sync frame header at the start of the chunk.

#include "header/probe/BitReader.h"
#include "header/probe/ProbeParts.h"

namespace quorvel::header {

namespace {

constexpr std::uint32_t samplesPerFrame = 1536;
constexpr std::uint32_t maxBsid = 8;

// kbit/s by frmsizecod / 2.
constexpr std::uint16_t bitratesKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                            192, 224, 256, 320, 384, 448, 512, 576, 640};

// Full-bandwidth channels by acmod: 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2.
constexpr std::uint8_t channelsByMode[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// The frame's length in 16-bit words.
std::uint32_t frameWords(std::uint32_t fscod, std::uint32_t frmsizecod) {
    const std::uint32_t kbps = bitratesKbps[frmsizecod / 2];
    switch (fscod) {
    case 0: return kbps * 2;                               // 48 kHz
    case 1: return kbps * 320 / 147 + (frmsizecod & 1);   // 44.1 kHz
    default: return kbps * 3;                              // 32 kHz
    }
}

}  // namespace

AudioProbe probeAc3(std::span<const std::uint8_t> chunk) {
    AudioProbe probe;
    if (chunk.size() < 8 || chunk[0] != 0x0B || chunk[1] != 0x77) return probe;
    BitReader bits(chunk.subspan(4));  // behind syncword and crc1
    const std::uint32_t fscod = bits.bits(2);
    const std::uint32_t frmsizecod = bits.bits(6);
    const std::uint32_t bsid = bits.bits(5);
    bits.skip(3);  // bsmod
    const std::uint32_t acmod = bits.bits(3);
    if ((acmod & 1) && acmod != 1) bits.skip(2);  // cmixlev
    if (acmod & 4) bits.skip(2);                  // surmixlev
    if (acmod == 2) bits.skip(2);                 // dsurmod
    const bool lfeon = bits.flag();
    if (bits.failed() || fscod == 3 || frmsizecod >= 38 || bsid > maxBsid) return probe;

    constexpr std::uint32_t rates[3] = {48000, 44100, 32000};
    probe.codec = AudioCodec::Ac3;
    probe.sampleRate = rates[fscod];
    probe.channels = channelsByMode[acmod] + (lfeon ? 1 : 0);
    probe.samplesPerFrame = samplesPerFrame;
    probe.bitrate = bitratesKbps[frmsizecod / 2] * 1000u;
    probe.frameBytes = frameWords(fscod, frmsizecod) * 2;
    return probe;
}

}  // namespace quorvel::header
