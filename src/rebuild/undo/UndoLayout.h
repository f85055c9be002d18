#pragma once
// The undo file: a header; the extents the commit writes more than once (16
// bytes each: position, length), where a commit cut short may leave bytes
// that are neither before nor after; then one record per region that a repair writes,
// in file order and not overlapping, each followed by three byte strings:
//   original - the region's bytes before the first repair (the part below
//              oldLength): what a restore writes back;
//   before   - its bytes before this repair's commit (the part below
//              sizeBefore), the same as original unless an earlier repair's
//              undo file was merged in;
//   after    - the bytes this repair's commit leaves there (all of them).
// With before and after known from the start, the file in front of an undo
// file can be told apart from any other: every byte of every region is one
// the commit or a restore can have left there. Numbers are little-endian.

#include <array>
#include <cstdint>

#include "avi/ByteOrder.h"

namespace quorvel::rebuild {

using avi::loadLE32;
using avi::loadLE64;
using avi::storeLE32;
using avi::storeLE64;

// The one field a commit or a restore changes, written as one 4-byte write.
enum class UndoState : std::uint32_t {
    Prepared = 1,   // written before the commit; the commit may have run in part
    Committed = 2,  // the commit ended
    Restoring = 3,  // a restore began; running it again finishes it
};

struct UndoHeader {
    static constexpr std::size_t kSize = 112;
    static constexpr char kMagic[8] = {'Q', 'V', 'R', 'L', 'U', 'N', 'D', 'O'};
    static constexpr std::uint32_t kVersion = 2;

    static constexpr std::size_t kMagicAt = 0;
    static constexpr std::size_t kVersionAt = 8;
    static constexpr std::size_t kStateAt = 12;
    static constexpr std::size_t kOldLengthAt = 16;     // the file's length before the first repair
    static constexpr std::size_t kSizeBeforeAt = 24;    // its length before this repair's commit
    static constexpr std::size_t kSizeAfterAt = 32;     // its length after this repair's commit
    static constexpr std::size_t kDeviceAt = 40;        // the file's device and inode (and birth time)
    static constexpr std::size_t kInodeAt = 48;
    static constexpr std::size_t kPositionLimitAt = 56; // positions the file's layout allows lie below it
    static constexpr std::size_t kRegionCountAt = 64;   // 64 bits
    static constexpr std::size_t kPayloadChecksumAt = 72;  // of everything behind the header
    static constexpr std::size_t kHeaderChecksumAt = 80;   // of the header but the state and this field
    static constexpr std::size_t kBirthTimeAt = 88;        // the file's birth time in ns, 0 where unknown
    static constexpr std::size_t kRewrittenCountAt = 96;   // 64 bits
    // 104..111 are zero.

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] std::uint32_t version() const noexcept { return loadLE32(&bytes[kVersionAt]); }
    [[nodiscard]] std::uint32_t state() const noexcept { return loadLE32(&bytes[kStateAt]); }
    [[nodiscard]] std::uint64_t oldLength() const noexcept { return loadLE64(&bytes[kOldLengthAt]); }
    [[nodiscard]] std::uint64_t sizeBefore() const noexcept { return loadLE64(&bytes[kSizeBeforeAt]); }
    [[nodiscard]] std::uint64_t sizeAfter() const noexcept { return loadLE64(&bytes[kSizeAfterAt]); }
    [[nodiscard]] std::uint64_t device() const noexcept { return loadLE64(&bytes[kDeviceAt]); }
    [[nodiscard]] std::uint64_t inode() const noexcept { return loadLE64(&bytes[kInodeAt]); }
    [[nodiscard]] std::uint64_t positionLimit() const noexcept { return loadLE64(&bytes[kPositionLimitAt]); }
    [[nodiscard]] std::uint64_t regionCount() const noexcept { return loadLE64(&bytes[kRegionCountAt]); }
    [[nodiscard]] std::uint64_t payloadChecksum() const noexcept { return loadLE64(&bytes[kPayloadChecksumAt]); }
    [[nodiscard]] std::uint64_t headerChecksum() const noexcept { return loadLE64(&bytes[kHeaderChecksumAt]); }
    [[nodiscard]] std::uint64_t birthTime() const noexcept { return loadLE64(&bytes[kBirthTimeAt]); }
    [[nodiscard]] std::uint64_t rewrittenCount() const noexcept { return loadLE64(&bytes[kRewrittenCountAt]); }
};
static_assert(sizeof(UndoHeader) == UndoHeader::kSize);

// A region's record, and also an extent of the rewritten table.
struct UndoRegionRecord {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kPosAt = 0;
    static constexpr std::size_t kLengthAt = 8;

    std::array<std::uint8_t, kSize> bytes{};

    [[nodiscard]] std::uint64_t pos() const noexcept { return loadLE64(&bytes[kPosAt]); }
    [[nodiscard]] std::uint64_t length() const noexcept { return loadLE64(&bytes[kLengthAt]); }
};
static_assert(sizeof(UndoRegionRecord) == UndoRegionRecord::kSize);

// How many bytes of the region [pos, pos + length) lie below `end`: the part
// of it that a file of that length held.
[[nodiscard]] constexpr std::uint64_t partBelow(std::uint64_t pos, std::uint64_t length, std::uint64_t end) noexcept {
    if (pos >= end) return 0;
    return end - pos < length ? end - pos : length;
}

}  // namespace quorvel::rebuild
