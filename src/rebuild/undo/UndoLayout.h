#pragma once
// The undo file "NAME.avi.undo": a header, then one record per region that a
// repair wrote, each followed by the region's old bytes (those that lay inside
// the file's old length; a restore cuts the file back to that length).
// Numbers are little-endian.

#include <array>
#include <cstdint>

#include "avi/ByteOrder.h"

namespace quorvel::rebuild {

using avi::loadLE64;
using avi::storeLE64;

enum class UndoState : std::uint32_t {
    Prepared = 1,   // written before the commit; the commit may have run in part
    Committed = 2,  // the commit ended; afterLength and regionsChecksum hold
    Restoring = 3,  // a restore began; running it again finishes it
};

struct UndoHeader {
    static constexpr std::size_t kSize = 64;
    static constexpr char kMagic[8] = {'Q', 'V', 'R', 'L', 'U', 'N', 'D', 'O'};
    static constexpr std::uint32_t kVersion = 1;

    static constexpr std::size_t kMagicAt = 0;
    static constexpr std::size_t kVersionAt = 8;
    static constexpr std::size_t kStateAt = 12;
    static constexpr std::size_t kOldLengthAt = 16;        // the file's length before the first repair
    static constexpr std::size_t kAfterLengthAt = 24;      // its length after the last commit
    static constexpr std::size_t kRegionsChecksumAt = 32;  // of the regions as the last commit left them
    static constexpr std::size_t kRegionCountAt = 40;
    static constexpr std::size_t kPayloadChecksumAt = 48;  // of everything behind the header
    // Bytes the repair inserted at the file's start before it ran (room for a
    // header); the old length and the regions count them, and a restore
    // takes them out again once the regions are back.
    static constexpr std::size_t kInsertedAt = 56;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] std::uint32_t version() const noexcept { return avi::loadLE32(&bytes[kVersionAt]); }
    [[nodiscard]] std::uint32_t state() const noexcept { return avi::loadLE32(&bytes[kStateAt]); }
    [[nodiscard]] std::uint64_t oldLength() const noexcept { return loadLE64(&bytes[kOldLengthAt]); }
    [[nodiscard]] std::uint64_t afterLength() const noexcept { return loadLE64(&bytes[kAfterLengthAt]); }
    [[nodiscard]] std::uint64_t regionsChecksum() const noexcept { return loadLE64(&bytes[kRegionsChecksumAt]); }
    [[nodiscard]] std::uint32_t regionCount() const noexcept { return avi::loadLE32(&bytes[kRegionCountAt]); }
    [[nodiscard]] std::uint64_t payloadChecksum() const noexcept { return loadLE64(&bytes[kPayloadChecksumAt]); }
    [[nodiscard]] std::uint64_t insertedAtStart() const noexcept { return loadLE64(&bytes[kInsertedAt]); }
};
static_assert(sizeof(UndoHeader) == UndoHeader::kSize);

struct UndoRegionRecord {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kPosAt = 0;
    static constexpr std::size_t kLengthAt = 8;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] std::uint64_t pos() const noexcept { return loadLE64(&bytes[kPosAt]); }
    [[nodiscard]] std::uint64_t length() const noexcept { return loadLE64(&bytes[kLengthAt]); }
};
static_assert(sizeof(UndoRegionRecord) == UndoRegionRecord::kSize);

// The old bytes a record keeps: the part of its region below the old length.
[[nodiscard]] constexpr std::uint64_t savedLength(std::uint64_t pos, std::uint64_t length,
                                                  std::uint64_t oldLength) noexcept {
    if (pos >= oldLength) return 0;
    return oldLength - pos < length ? oldLength - pos : length;
}

}  // namespace quorvel::rebuild
