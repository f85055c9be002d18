#pragma once
// Fixed-size records of a range of a file (index entries, temporary index
// entries) by record number, read a block at a time as they are asked for,
// so that the memory stays the same whatever the size of the range. The
// bytes come from a read at a position, so a reader beside a scan need not
// move the scan's stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel::avi {

// Record: a logic-free on-disk record with `bytes` and `kSize`.
template <typename Record, std::size_t BlockBytes>
class RecordBlocks {
public:
    static constexpr std::size_t kBlockRecords = BlockBytes / Record::kSize;
    static_assert(kBlockRecords > 0);

    // With a block of its own.
    RecordBlocks() : RecordBlocks(nullptr) {}
    // Reads through `block`, which a caller may keep for every reader of a run.
    explicit RecordBlocks(std::vector<std::uint8_t>& block) : RecordBlocks(&block) {}
    RecordBlocks(RecordBlocks&& other) noexcept = default;
    RecordBlocks& operator=(RecordBlocks&& other) noexcept = default;

    // `count` records from pos.
    void reset(std::uint64_t pos, std::uint64_t count) noexcept {
        pos_ = pos;
        count_ = count;
        blockBegin_ = blockLen_ = 0;
        short_ = false;
    }
    [[nodiscard]] std::uint64_t count() const noexcept { return count_; }

    // Record i into r; false past the range or where the file ends before
    // record i (count() is 0 then: no record behind it is read).
    // read(pos, dst, n) delivers the bytes at pos and says how many it had.
    template <typename ReadAt>
    [[nodiscard]] bool at(std::uint64_t i, Record& r, const ReadAt& read) {
        if (i >= count_) return false;
        if ((i < blockBegin_ || i >= blockEnd()) && !fill(i, read)) return false;
        std::memcpy(r.bytes.data(), block().data() + (i - blockBegin_) * Record::kSize, Record::kSize);
        return true;
    }

    // The records the last block read holds end at blockEnd(); cameShort():
    // that read had fewer than it asked for, the file ending in the block.
    [[nodiscard]] std::uint64_t blockEnd() const noexcept { return blockBegin_ + blockLen_; }
    [[nodiscard]] bool cameShort() const noexcept { return short_; }

private:
    explicit RecordBlocks(std::vector<std::uint8_t>* shared) : shared_(shared) {
        block().resize(kBlockRecords * Record::kSize);
    }

    [[nodiscard]] std::vector<std::uint8_t>& block() noexcept { return shared_ ? *shared_ : own_; }

    template <typename ReadAt>
    [[nodiscard]] bool fill(std::uint64_t i, const ReadAt& read) {
        blockBegin_ = i;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kBlockRecords, count_ - i));
        blockLen_ = read(pos_ + i * Record::kSize, block().data(), want * Record::kSize) / Record::kSize;
        short_ = blockLen_ < want;
        if (blockLen_ == 0) {
            count_ = 0;
            return false;
        }
        return true;
    }

    std::vector<std::uint8_t> own_;
    std::vector<std::uint8_t>* shared_;
    std::uint64_t pos_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t blockBegin_ = 0;
    std::uint64_t blockLen_ = 0;
    bool short_ = false;
};

}  // namespace quorvel::avi
