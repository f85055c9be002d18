/*
 * Reads and writes little-endian fields at fixed offsets in byte records, so neither struct
 * padding nor the host's byte order can reach the file. AVIStreamHeader owns its bytes and wraps
 * the access. The other two structs hold only sizes and offsets, for a buffer that the caller
 * keeps. No offset is checked, so the caller picks the 16-bit or 32-bit helper by the field's
 * width and stays inside the record.
 */
#pragma once
// The records of an AVI header that a rebuilt one is made of, as raw bytes
// with their fields reached by offset: the AVIStreamHeader, the
// BITMAPINFOHEADER and the WAVEFORMATEX. The MainAVIHeader is avi's.

#include <array>
#include <cstdint>
#include <cstring>

#include "avi/ByteOrder.h"

namespace quorvel::header {

using avi::loadLE32;
using avi::storeLE32;

// Both bytes widen to int before the shift, so 55 00 gives 0x0055. Two bytes must be readable at
// p.
[[nodiscard]] inline std::uint16_t loadLE16(const std::uint8_t* p) noexcept {
    return std::uint16_t(p[0] | (p[1] << 8));
}
// The first cast keeps only the low byte: 0x2000 is stored as 00 20.
inline void storeLE16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Fields of the MainAVIHeader (avi::MainAVIHeader) beyond the two it names.
namespace avih {
// Offsets count from the start of the chunk's data, behind its id and size.
inline constexpr std::size_t kDwMicroSecPerFrame = 0;
inline constexpr std::size_t kDwMaxBytesPerSec = 4;
inline constexpr std::size_t kDwFlags = 12;
inline constexpr std::size_t kDwTotalFrames = 16;
inline constexpr std::size_t kDwStreams = 24;
inline constexpr std::size_t kDwSuggestedBufferSize = 28;
inline constexpr std::size_t kDwWidth = 32;
inline constexpr std::size_t kDwHeight = 36;
// Masks for the value at kDwFlags, not offsets.
inline constexpr std::uint32_t AVIF_HASINDEX = 0x10;
inline constexpr std::uint32_t AVIF_ISINTERLEAVED = 0x100;
}  // namespace avih

struct AVIStreamHeader {
    static constexpr std::size_t kSize = 56;
    static constexpr std::size_t kFccType = 0;
    static constexpr std::size_t kFccHandler = 4;
    // Bytes 8 to 15 have no name here and stay zero in a fresh record unless written by a plain
    // offset.
    static constexpr std::size_t kDwInitialFrames = 16;
    static constexpr std::size_t kDwScale = 20;
    static constexpr std::size_t kDwRate = 24;
    static constexpr std::size_t kDwStart = 28;
    static constexpr std::size_t kDwLength = 32;
    static constexpr std::size_t kDwSuggestedBufferSize = 36;
    static constexpr std::size_t kDwQuality = 40;
    static constexpr std::size_t kDwSampleSize = 44;
    // The four values fill bytes 48 to 55, the end of the record. setField would write two of them
    // at once.
    static constexpr std::size_t kRcFrame = 48;  // four 16-bit values

    // Zeroed at the start, so a field that nobody sets is written as 0.
    std::array<std::uint8_t, kSize> bytes{};

    // Compares four bytes and ignores the terminator; the array size in the parameter is not
    // enforced.
    [[nodiscard]] bool typeIs(const char fcc[5]) const noexcept { return std::memcmp(&bytes[kFccType], fcc, 4) == 0; }
    void setType(const char fcc[5]) noexcept { std::memcpy(&bytes[kFccType], fcc, 4); }
    void setHandler(const std::uint8_t fcc[4]) noexcept { std::memcpy(&bytes[kFccHandler], fcc, 4); }
    // `at` may be 52 at most, since four bytes are read.
    [[nodiscard]] std::uint32_t field(std::size_t at) const noexcept { return loadLE32(&bytes[at]); }
    void setField(std::size_t at, std::uint32_t v) noexcept { storeLE32(&bytes[at], v); }
};
// With no padding or extra member, the object is exactly the 56 bytes of the record.
static_assert(sizeof(AVIStreamHeader) == AVIStreamHeader::kSize);

struct BITMAPINFOHEADER {
    static constexpr std::size_t kSize = 40;
    static constexpr std::size_t kBiSize = 0;
    static constexpr std::size_t kBiWidth = 4;
    static constexpr std::size_t kBiHeight = 8;
    static constexpr std::size_t kBiPlanes = 12;      // 16 bit
    static constexpr std::size_t kBiBitCount = 14;    // 16 bit
    static constexpr std::size_t kBiCompression = 16;
    static constexpr std::size_t kBiSizeImage = 20;
};

struct WAVEFORMATEX {
    static constexpr std::size_t kSize = 18;      // with cbSize
    // The short form ends where cbSize would begin, so kCbSize may be used only on a record of at
    // least 18 bytes.
    static constexpr std::size_t kPcmSize = 16;   // PCMWAVEFORMAT: no cbSize
    static constexpr std::size_t kWFormatTag = 0;       // 16 bit
    static constexpr std::size_t kNChannels = 2;        // 16 bit
    static constexpr std::size_t kNSamplesPerSec = 4;
    static constexpr std::size_t kNAvgBytesPerSec = 8;
    static constexpr std::size_t kNBlockAlign = 12;     // 16 bit
    static constexpr std::size_t kWBitsPerSample = 14;  // 16 bit
    static constexpr std::size_t kCbSize = 16;          // 16 bit
    static constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
    static constexpr std::uint16_t WAVE_FORMAT_MPEG = 0x0050;
    static constexpr std::uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
    static constexpr std::uint16_t WAVE_FORMAT_DOLBY_AC3 = 0x2000;
};

}  // namespace quorvel::header
