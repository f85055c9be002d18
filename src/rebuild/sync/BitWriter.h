#pragma once
// Writes fields most significant bit first into a byte buffer of fixed size,
// as the audio bitstreams lay them out. A write past the end is dropped and
// marks the writer overflowed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::rebuild {

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // The low `count` bits of `value`, up to 32.
    void put(std::uint32_t value, unsigned count) noexcept {
        for (unsigned i = count; i-- > 0;) putBit((value >> i) & 1u);
    }

    [[nodiscard]] std::size_t bitsWritten() const noexcept { return at_; }
    [[nodiscard]] bool overflowed() const noexcept { return overflowed_; }

private:
    void putBit(std::uint32_t bit) noexcept {
        if (at_ / 8 >= bytes_.size()) {
            overflowed_ = true;
            return;
        }
        if (bit) bytes_[at_ / 8] = std::uint8_t(bytes_[at_ / 8] | (0x80u >> (at_ % 8)));
        ++at_;
    }

    std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
    bool overflowed_ = false;
};

}  // namespace quorvel::rebuild
