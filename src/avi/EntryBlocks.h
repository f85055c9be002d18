#pragma once
// The fixed-size entries of an index in a file, read a block of a page at a
// time as they are asked for in order, so that the memory stays the same
// whatever the size of the index.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "avi/KnownReads.h"

namespace quorvel::avi {

template <std::size_t EntrySize>
class EntryBlocks {
public:
    static constexpr std::size_t kBlockEntries = 4096 / EntrySize;

    void reset(std::uint64_t pos, std::uint64_t count) noexcept {
        pos_ = pos;
        count_ = count;
        blockBegin_ = blockLen_ = 0;
    }
    [[nodiscard]] std::uint64_t count() const noexcept { return count_; }

    // Entry i, or nullptr where the file ends before it (no entry behind it is read then).
    [[nodiscard]] const std::uint8_t* at(std::uint64_t i, const KnownReads::Read& read) {
        if (i >= count_) return nullptr;
        if (i < blockBegin_ || i >= blockBegin_ + blockLen_) {
            blockBegin_ = i;
            const std::size_t want = std::size_t(std::min<std::uint64_t>(kBlockEntries, count_ - i));
            blockLen_ = read(pos_ + i * EntrySize, block_.data(), want * EntrySize) / EntrySize;
            if (blockLen_ == 0) {
                count_ = 0;
                return nullptr;
            }
        }
        return block_.data() + (i - blockBegin_) * EntrySize;
    }

private:
    std::uint64_t pos_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t blockBegin_ = 0;
    std::uint64_t blockLen_ = 0;
    std::array<std::uint8_t, kBlockEntries * EntrySize> block_{};
};

}  // namespace quorvel::avi
