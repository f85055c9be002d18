#pragma once
// The bytes the tool reads from and writes into an AVI file and into the
// temporary index "~temp.idx". Records are kept as raw bytes so that they go
// back to the file exactly as read; fields are reached by their offsets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avi/ByteOrder.h"

namespace quorvel::avi {

// Fixed positions at the head of an AVI file.
inline constexpr std::uint32_t kRiffSizeOffset = 4;
inline constexpr std::uint32_t kFormTypeOffset = 8;      // "AVI " then "LIST"
inline constexpr std::uint64_t kHeaderListOffset = 12;   // LIST "hdrl"; 64 bits: sums with sizes read do not wrap
inline constexpr std::uint32_t kHeaderListSizeOffset = 16;  // first size the movi search reads
inline constexpr std::uint32_t kMainHeaderIdOffset = 24;  // "avih" and its size
inline constexpr std::uint32_t kMainHeaderOffset = 32;   // MainAVIHeader, 56 bytes
inline constexpr std::uint32_t kWalkStartOffset = 88;    // chunk behind a main header of 56 bytes

// Offsets inside a "strl" list, from its list type.
inline constexpr std::uint32_t kStrhIdFromListType = 4;
inline constexpr std::uint32_t kStreamHeaderFromListType = 12;

inline constexpr std::uint32_t kChunkHeaderSize = 8;  // id and size
inline constexpr std::uint32_t kListHeaderSize = 12;  // "LIST" (or "RIFF"), size, list type

// MainAVIHeader: 56 bytes at file offset 32.
struct MainAVIHeader {
    static constexpr std::size_t kSize = 56;
    static constexpr std::size_t kDwMicroSecPerFrame = 0;
    static constexpr std::size_t kDwMaxBytesPerSec = 4;
    static constexpr std::size_t kDwFlags = 12;
    static constexpr std::size_t kDwTotalFrames = 16;
    static constexpr std::size_t kDwStreams = 24;
    static constexpr std::size_t kDwSuggestedBufferSize = 28;
    static constexpr std::size_t kDwWidth = 32;
    static constexpr std::size_t kDwHeight = 36;
    static constexpr std::uint32_t AVIF_HASINDEX = 0x10;
    static constexpr std::uint32_t AVIF_ISINTERLEAVED = 0x100;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] std::uint32_t dwFlags() const noexcept { return loadLE32(&bytes[kDwFlags]); }
    void setDwFlags(std::uint32_t v) noexcept { storeLE32(&bytes[kDwFlags], v); }
    [[nodiscard]] std::uint32_t dwTotalFrames() const noexcept { return loadLE32(&bytes[kDwTotalFrames]); }
    void setDwTotalFrames(std::uint32_t v) noexcept { storeLE32(&bytes[kDwTotalFrames], v); }
};
static_assert(sizeof(MainAVIHeader) == MainAVIHeader::kSize);

// The fields of an AVIStreamHeader (the data of "strh"), by offset.
struct AVIStreamHeaderFields {
    static constexpr std::size_t kFccType = 0;
    static constexpr std::size_t kFccHandler = 4;
    static constexpr std::size_t kDwInitialFrames = 16;
    static constexpr std::size_t kDwScale = 20;
    static constexpr std::size_t kDwRate = 24;
    static constexpr std::size_t kDwStart = 28;
    static constexpr std::size_t kDwLength = 32;
    static constexpr std::size_t kDwSuggestedBufferSize = 36;
    static constexpr std::size_t kDwQuality = 40;
    static constexpr std::size_t kDwSampleSize = 44;
    static constexpr std::size_t kRcFrame = 48;  // four 16-bit values
};

// AVIStreamHeader: the 56 bytes of a "strh" chunk's data.
struct AVIStreamHeader : AVIStreamHeaderFields {
    static constexpr std::size_t kSize = 56;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] bool typeIs(const char fcc[5]) const noexcept { return std::memcmp(&bytes[kFccType], fcc, 4) == 0; }
    void setType(const char fcc[5]) noexcept { std::memcpy(&bytes[kFccType], fcc, 4); }
    void setHandler(const std::uint8_t fcc[4]) noexcept { std::memcpy(&bytes[kFccHandler], fcc, 4); }
    [[nodiscard]] std::uint32_t field(std::size_t at) const noexcept { return loadLE32(&bytes[at]); }
    void setField(std::size_t at, std::uint32_t v) noexcept { storeLE32(&bytes[at], v); }
};
static_assert(sizeof(AVIStreamHeader) == AVIStreamHeader::kSize);

// StreamHeaderBlock: the 56 bytes of an AVIStreamHeader and the 8 bytes that
// follow it in the file, read at its streamHeaderPos and written back whole.
struct StreamHeaderBlock : AVIStreamHeaderFields {
    static constexpr std::size_t kSize = AVIStreamHeader::kSize + 8;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] std::uint32_t dwScale() const noexcept { return loadLE32(&bytes[kDwScale]); }
    [[nodiscard]] std::uint32_t dwRate() const noexcept { return loadLE32(&bytes[kDwRate]); }
    [[nodiscard]] std::uint32_t dwLength() const noexcept { return loadLE32(&bytes[kDwLength]); }
    [[nodiscard]] std::uint32_t dwSampleSize() const noexcept { return loadLE32(&bytes[kDwSampleSize]); }
    void setDwLength(std::uint32_t v) noexcept { storeLE32(&bytes[kDwLength], v); }
};
static_assert(sizeof(StreamHeaderBlock) == StreamHeaderBlock::kSize);

// BITMAPINFOHEADER: the start of a video stream's "strf".
struct BITMAPINFOHEADER {
    static constexpr std::size_t kSize = 40;  // biSize is at least this in a real one
    static constexpr std::size_t kBiSize = 0;
    static constexpr std::size_t kBiWidth = 4;
    static constexpr std::size_t kBiHeight = 8;
    static constexpr std::size_t kBiPlanes = 12;      // 16 bit
    static constexpr std::size_t kBiBitCount = 14;    // 16 bit
    static constexpr std::size_t kBiCompression = 16;
    static constexpr std::size_t kBiSizeImage = 20;
};

// WAVEFORMATEX: the start of an audio stream's "strf".
struct WAVEFORMATEX {
    static constexpr std::size_t kSize = 18;      // with cbSize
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

// AVIINDEXENTRY: one 16-byte entry of an "idx1" chunk.
struct AVIINDEXENTRY {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] static AVIINDEXENTRY make(const char ckid[4], std::uint32_t dwFlags,
                                            std::uint32_t dwChunkOffset,
                                            std::uint32_t dwChunkLength) noexcept {
        AVIINDEXENTRY e;
        for (int i = 0; i < 4; ++i) e.bytes[i] = std::uint8_t(ckid[i]);
        storeLE32(&e.bytes[4], dwFlags);
        storeLE32(&e.bytes[8], dwChunkOffset);
        storeLE32(&e.bytes[12], dwChunkLength);
        return e;
    }
    [[nodiscard]] std::uint32_t dwFlags() const noexcept { return loadLE32(&bytes[4]); }
    [[nodiscard]] std::uint32_t dwChunkOffset() const noexcept { return loadLE32(&bytes[8]); }
    [[nodiscard]] std::uint32_t dwChunkLength() const noexcept { return loadLE32(&bytes[12]); }
};
static_assert(sizeof(AVIINDEXENTRY) == AVIINDEXENTRY::kSize);

// TempIndexFile: "idx1", a size field, then the entries in scan order.
struct TempIndexFile {
    static constexpr const char* kName = "~temp.idx";
    static constexpr std::uint32_t kSizeFieldOffset = 4;
    static constexpr std::uint32_t kFirstEntryOffset = 8;
};

}  // namespace quorvel::avi
