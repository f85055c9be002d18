#pragma once
// The records of the OpenDML extension of AVI: the super index "indx" in a
// stream header list, the standard index chunks "ix##" in the movi lists, the
// "dmlh" header of the LIST "odml", and the header of each RIFF "AVIX" segment
// behind the first RIFF. Kept as raw bytes with fields reached by offset, read
// and written little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

#include "avi/ByteOrder.h"

namespace quorvel::avi {

// A segment behind the first RIFF: "RIFF", size, "AVIX", "LIST", size, "movi".
struct OdmlSegmentHeader {
    static constexpr std::size_t kSize = 24;
    static constexpr std::size_t kRiffSize = 4;
    static constexpr std::size_t kFormType = 8;
    static constexpr std::size_t kListId = 12;
    static constexpr std::size_t kMoviSize = 16;
    static constexpr std::size_t kMoviListType = 20;

    std::array<std::uint8_t, kSize> bytes{};
};
static_assert(sizeof(OdmlSegmentHeader) == OdmlSegmentHeader::kSize);

// bIndexType values.
inline constexpr std::uint8_t AVI_INDEX_OF_INDEXES = 0;
inline constexpr std::uint8_t AVI_INDEX_OF_CHUNKS = 1;
// Bit 31 of a standard index entry's size: the chunk is not a keyframe.
inline constexpr std::uint32_t AVISTDINDEX_DELTAFRAME = 0x80000000u;

// The header shared by both index chunks' data: wLongsPerEntry, bIndexSubType,
// bIndexType, nEntriesInUse, dwChunkId, then 12 bytes that differ.
struct OdmlIndexHeader {
    static constexpr std::size_t kSize = 24;  // from the chunk's data start
    static constexpr std::size_t kWLongsPerEntry = 0;
    static constexpr std::size_t kBIndexSubType = 2;
    static constexpr std::size_t kBIndexType = 3;
    static constexpr std::size_t kNEntriesInUse = 4;
    static constexpr std::size_t kDwChunkId = 8;
    // Standard index: qwBaseOffset then dwReserved.
    static constexpr std::size_t kQwBaseOffset = 12;
    static constexpr std::size_t kStdReserved = 20;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] std::uint16_t wLongsPerEntry() const noexcept {
        return std::uint16_t(bytes[0] | (bytes[1] << 8));
    }
    [[nodiscard]] std::uint8_t bIndexSubType() const noexcept { return bytes[kBIndexSubType]; }
    [[nodiscard]] std::uint8_t bIndexType() const noexcept { return bytes[kBIndexType]; }
    [[nodiscard]] std::uint32_t nEntriesInUse() const noexcept { return loadLE32(&bytes[kNEntriesInUse]); }
    [[nodiscard]] std::uint64_t qwBaseOffset() const noexcept { return loadLE64(&bytes[kQwBaseOffset]); }

    void set(std::uint16_t longsPerEntry, std::uint8_t indexType, std::uint32_t entries,
             const char chunkId[4]) noexcept {
        bytes.fill(0);
        bytes[0] = std::uint8_t(longsPerEntry);
        bytes[1] = std::uint8_t(longsPerEntry >> 8);
        bytes[kBIndexType] = indexType;
        storeLE32(&bytes[kNEntriesInUse], entries);
        for (int i = 0; i < 4; ++i) bytes[kDwChunkId + i] = std::uint8_t(chunkId[i]);
    }
    void setQwBaseOffset(std::uint64_t v) noexcept { storeLE64(&bytes[kQwBaseOffset], v); }
};
static_assert(sizeof(OdmlIndexHeader) == OdmlIndexHeader::kSize);

// One entry of a standard index (AVI_INDEX_OF_CHUNKS, wLongsPerEntry 2):
// the offset of the chunk's data from qwBaseOffset and its size, bit 31 set
// for a chunk that is not a keyframe.
struct AVISTDINDEX_ENTRY {
    static constexpr std::size_t kSize = 8;
    static constexpr std::uint16_t kLongsPerEntry = 2;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] static AVISTDINDEX_ENTRY make(std::uint32_t dwOffset, std::uint32_t dwSize) noexcept {
        AVISTDINDEX_ENTRY e;
        storeLE32(&e.bytes[0], dwOffset);
        storeLE32(&e.bytes[4], dwSize);
        return e;
    }
    [[nodiscard]] std::uint32_t dwOffset() const noexcept { return loadLE32(&bytes[0]); }
    [[nodiscard]] std::uint32_t dwSize() const noexcept { return loadLE32(&bytes[4]); }
};
static_assert(sizeof(AVISTDINDEX_ENTRY) == AVISTDINDEX_ENTRY::kSize);

// One entry of a super index (AVI_INDEX_OF_INDEXES, wLongsPerEntry 4): the
// absolute offset of a standard index chunk's id, that chunk's whole size
// (header included) and the duration it covers.
struct AVISUPERINDEX_ENTRY {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint16_t kLongsPerEntry = 4;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] static AVISUPERINDEX_ENTRY make(std::uint64_t qwOffset, std::uint32_t dwSize,
                                                  std::uint32_t dwDuration) noexcept {
        AVISUPERINDEX_ENTRY e;
        storeLE64(&e.bytes[0], qwOffset);
        storeLE32(&e.bytes[8], dwSize);
        storeLE32(&e.bytes[12], dwDuration);
        return e;
    }
    [[nodiscard]] std::uint64_t qwOffset() const noexcept { return loadLE64(&bytes[0]); }
    [[nodiscard]] std::uint32_t dwSize() const noexcept { return loadLE32(&bytes[8]); }
    [[nodiscard]] std::uint32_t dwDuration() const noexcept { return loadLE32(&bytes[12]); }
};
static_assert(sizeof(AVISUPERINDEX_ENTRY) == AVISUPERINDEX_ENTRY::kSize);

// The data of "dmlh": dwTotalFrames, then reserved bytes.
struct ODMLExtendedAVIHeader {
    static constexpr std::size_t kSize = 248;  // as writers reserve it
    static constexpr std::size_t kDwTotalFrames = 0;
};

// "~temp.idx" of an OpenDML rebuild: an 8-byte header, then one entry per
// data chunk with its 64-bit file position.
struct OdmlTempEntry {
    static constexpr std::size_t kSize = 20;
    static constexpr std::size_t kCkid = 0;
    static constexpr std::size_t kDwFlags = 4;
    static constexpr std::size_t kQwPosition = 8;  // of the chunk's id
    static constexpr std::size_t kDwSize = 16;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] static OdmlTempEntry make(const char ckid[4], std::uint32_t flags, std::uint64_t position,
                                            std::uint32_t size) noexcept {
        OdmlTempEntry e;
        for (int i = 0; i < 4; ++i) e.bytes[kCkid + i] = std::uint8_t(ckid[i]);
        storeLE32(&e.bytes[kDwFlags], flags);
        storeLE64(&e.bytes[kQwPosition], position);
        storeLE32(&e.bytes[kDwSize], size);
        return e;
    }
    [[nodiscard]] std::uint32_t dwFlags() const noexcept { return loadLE32(&bytes[kDwFlags]); }
    [[nodiscard]] std::uint64_t qwPosition() const noexcept { return loadLE64(&bytes[kQwPosition]); }
    [[nodiscard]] std::uint32_t dwSize() const noexcept { return loadLE32(&bytes[kDwSize]); }
};
static_assert(sizeof(OdmlTempEntry) == OdmlTempEntry::kSize);

}  // namespace quorvel::avi
