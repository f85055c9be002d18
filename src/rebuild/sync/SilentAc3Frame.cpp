#include "rebuild/sync/SilentAc3Frame.h"

#include "header/probe/BitReader.h"
#include "rebuild/sync/BitWriter.h"

namespace quorvel::rebuild {

namespace {

// kbit/s by frmsizecod / 2.
constexpr std::uint16_t kBitratesKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                             192, 224, 256, 320, 384, 448, 512, 576, 640};

// Full-bandwidth channels by acmod: 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2.
constexpr unsigned kChannelsByMode[8] = {2, 1, 2, 3, 3, 4, 4, 5};

constexpr std::uint32_t kReuse = 0, kD15 = 1, kD45 = 3;

// Exponents that rise from 15 to 24, the smallest level, and stay there:
// the absolute first one, then groups of three deltas (+2 mapped to 4).
constexpr std::uint32_t kFirstExponent = 15;
constexpr std::uint32_t kRisingGroups[2] = {25 * 4 + 5 * 4 + 4, 25 * 4 + 5 * 3 + 2};  // +2+2+2, +2+1+0
constexpr std::uint32_t kFlatGroup = 25 * 2 + 5 * 2 + 2;                             // 0 0 0
// chbwcod 0 ends the channel at coefficient 73: six D45 groups.
constexpr unsigned kChannelGroups = 6, kLfeGroups = 2;

// CRC-16 with polynomial x^16 + x^15 + x^2 + 1, most significant bit first.
[[nodiscard]] std::uint16_t crc16(const std::uint8_t* data, std::size_t size) noexcept {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::uint32_t(data[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
        crc &= 0xFFFF;
    }
    return std::uint16_t(crc);
}

// `value` times x^-count modulo the CRC polynomial.
[[nodiscard]] std::uint16_t divideByX(std::uint32_t value, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) value = (value & 1) ? ((value ^ 0x18005) >> 1) : (value >> 1);
    return std::uint16_t(value);
}

void storeBE16(std::uint8_t* at, std::uint16_t v) noexcept {
    at[0] = std::uint8_t(v >> 8);
    at[1] = std::uint8_t(v);
}

// crc1 stands at the start of the first 5/8 of the frame (behind the sync
// word) and makes their CRC zero; crc2 ends the frame and makes the CRC of
// the rest zero.
void setCrcs(std::vector<std::uint8_t>& frame) noexcept {
    const std::size_t words = frame.size() / 2;
    const std::size_t first = ((words >> 1) + (words >> 3)) * 2;
    const std::uint16_t rest = crc16(frame.data() + 4, first - 4);
    storeBE16(frame.data() + 2, divideByX(rest, (first - 4) * 8 + 16));
    storeBE16(frame.data() + frame.size() - 2, crc16(frame.data() + first, frame.size() - first - 2));
}

void writeBsi(BitWriter& w, const Ac3Format& f) {
    w.put(f.bsid, 5);
    w.put(f.bsmod, 3);
    w.put(f.acmod, 3);
    if ((f.acmod & 1) && f.acmod != 1) w.put(f.cmixlev, 2);
    if (f.acmod & 4) w.put(f.surmixlev, 2);
    if (f.acmod == 2) w.put(f.dsurmod, 2);
    w.put(f.lfeon, 1);
    w.put(f.dialnorm, 5);
    w.put(0, 3);  // no compr, langcod, audprodi
    if (f.acmod == 0) {
        w.put(f.dialnorm2, 5);
        w.put(0, 3);  // no compr2, langcod2, audprodi2
    }
    w.put(f.copyrightb, 1);
    w.put(f.origbs, 1);
    w.put(0, 3);  // no timecodes (or extended bsi), no additional bsi
}

void writeExponents(BitWriter& w, unsigned groups) {
    w.put(kFirstExponent, 4);
    for (unsigned g = 0; g < groups; ++g) w.put(g < 2 ? kRisingGroups[g] : kFlatGroup, 7);
}

// Block 0 carries exponents, bit allocation and SNR offsets of zero (which
// give every coefficient zero bits); blocks 1 to 5 reuse them.
void writeAudioBlock(BitWriter& w, const Ac3Format& f, bool first) {
    const unsigned channels = kChannelsByMode[f.acmod];
    w.put(0, channels);      // blksw: long blocks
    w.put(0, channels);      // dithflag: no dither in place of the missing mantissas
    w.put(0, 1);             // dynrnge
    if (f.acmod == 0) w.put(0, 1);  // dynrng2e
    w.put(first, 1);         // cplstre
    if (first) w.put(0, 1);  // cplinu: no coupling
    if (f.acmod == 2) {
        w.put(first, 1);                // rematstr
        if (first) w.put(0, 4);         // rematflg: no rematrixing
    }
    for (unsigned ch = 0; ch < channels; ++ch) w.put(first ? kD45 : kReuse, 2);
    if (f.lfeon) w.put(first ? kD15 : kReuse, 1);
    if (first) {
        for (unsigned ch = 0; ch < channels; ++ch) w.put(0, 6);  // chbwcod
        for (unsigned ch = 0; ch < channels; ++ch) {
            writeExponents(w, kChannelGroups);
            w.put(0, 2);  // gainrng
        }
        if (f.lfeon) writeExponents(w, kLfeGroups);
    }
    w.put(first, 1);  // baie
    if (first) w.put((2u << 9) | (1u << 7) | (1u << 5) | (2u << 3) | 4u, 11);  // sdcy fdcy sgain dbpb floor
    w.put(first, 1);  // snroffste
    if (first) {
        w.put(0, 6);  // csnroffst
        for (unsigned ch = 0; ch < channels + (f.lfeon ? 1 : 0); ++ch) w.put(4, 7);  // fsnroffst 0, fgaincod 4
    }
    w.put(0, 1);  // deltbaie
    w.put(0, 1);  // skiple
}

}  // namespace

std::optional<Ac3Format> readAc3Format(std::span<const std::uint8_t> frame) noexcept {
    if (frame.size() < 5 || frame[0] != 0x0B || frame[1] != 0x77) return std::nullopt;
    header::BitReader r(frame.subspan(4));
    Ac3Format f;
    f.fscod = std::uint8_t(r.bits(2));
    f.frmsizecod = std::uint8_t(r.bits(6));
    f.bsid = std::uint8_t(r.bits(5));
    f.bsmod = std::uint8_t(r.bits(3));
    f.acmod = std::uint8_t(r.bits(3));
    if ((f.acmod & 1) && f.acmod != 1) f.cmixlev = std::uint8_t(r.bits(2));
    if (f.acmod & 4) f.surmixlev = std::uint8_t(r.bits(2));
    if (f.acmod == 2) f.dsurmod = std::uint8_t(r.bits(2));
    f.lfeon = r.flag();
    f.dialnorm = std::uint8_t(r.bits(5));
    const auto skipOptional = [&r] {
        if (r.flag()) r.skip(8);  // compr
        if (r.flag()) r.skip(8);  // langcod
        if (r.flag()) r.skip(7);  // mixlevel, roomtyp
    };
    skipOptional();
    if (f.acmod == 0) {
        f.dialnorm2 = std::uint8_t(r.bits(5));
        skipOptional();
    }
    f.copyrightb = r.flag();
    f.origbs = r.flag();
    if (r.failed() || f.fscod == 3 || f.frmsizecod >= 38 || f.bsid > 8) return std::nullopt;
    return f;
}

std::uint32_t ac3FrameBytes(const Ac3Format& f) noexcept {
    const std::uint32_t kbps = kBitratesKbps[f.frmsizecod / 2];
    switch (f.fscod) {
        case 0: return kbps * 4;                                     // 48 kHz
        case 1: return (kbps * 320 / 147 + (f.frmsizecod & 1)) * 2;  // 44.1 kHz
        default: return kbps * 6;                                    // 32 kHz
    }
}

std::optional<std::vector<std::uint8_t>> silentAc3Frame(const Ac3Format& f) {
    std::vector<std::uint8_t> frame(ac3FrameBytes(f), 0);
    BitWriter w(frame);
    w.put(0x0B77, 16);
    w.put(0, 16);  // crc1, set below
    w.put(f.fscod, 2);
    w.put(f.frmsizecod, 6);
    writeBsi(w, f);
    for (int block = 0; block < 6; ++block) writeAudioBlock(w, f, block == 0);
    // The rest up to crc2 (auxiliary data and crcrsv) stays zero.
    if (w.overflowed() || w.bitsWritten() > (frame.size() - 2) * 8) return std::nullopt;
    setCrcs(frame);
    return frame;
}

}  // namespace quorvel::rebuild
