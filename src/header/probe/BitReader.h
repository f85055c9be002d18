#pragma once
// Reads a byte span bit by bit, most significant bit first, as the video
// bitstreams are written. A read past the end yields zeros and marks the
// reader failed, so a parser reads its fields in order and checks failed()
// once. For H.264 the reader can drop the emulation prevention bytes (the 03
// of 00 00 03) on the way, so the payload is read without copying it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel::header {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes, bool dropEmulationPrevention = false)
        : bytes_(bytes), dropEmulationPrevention_(dropEmulationPrevention) {
        skipEmulationPrevention();
    }

    [[nodiscard]] bool failed() const noexcept { return failed_; }
    // A field out of its range: the rest is not worth reading.
    void fail() noexcept { failed_ = true; }

    // Up to 32 bits as an unsigned number.
    std::uint32_t bits(unsigned count) noexcept {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) value = (value << 1) | bit();
        return value;
    }

    bool flag() noexcept { return bit() != 0; }

    void skip(unsigned count) noexcept {
        for (unsigned i = 0; i < count && !failed_; ++i) bit();
    }

    // Exp-Golomb ue(v); more than 31 leading zeros is no valid code.
    std::uint32_t ue() noexcept {
        unsigned zeros = 0;
        while (!failed_ && bit() == 0) {
            if (++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        if (zeros == 0) return 0;
        return std::uint32_t((std::uint64_t(1) << zeros) - 1 + bits(zeros));
    }

    // Exp-Golomb se(v).
    std::int32_t se() noexcept {
        const std::uint32_t code = ue();
        const auto magnitude = std::int32_t((code + 1) / 2);
        return (code & 1) ? magnitude : -magnitude;
    }

private:
    std::uint32_t bit() noexcept {
        if (byte_ >= bytes_.size()) {
            failed_ = true;
            return 0;
        }
        const std::uint32_t value = (bytes_[byte_] >> (7 - bit_)) & 1;
        if (++bit_ == 8) {
            bit_ = 0;
            ++byte_;
            skipEmulationPrevention();
        }
        return value;
    }

    void skipEmulationPrevention() noexcept {
        if (dropEmulationPrevention_ && byte_ >= 2 && byte_ < bytes_.size() &&
            bytes_[byte_] == 3 && bytes_[byte_ - 1] == 0 && bytes_[byte_ - 2] == 0)
            ++byte_;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t byte_ = 0;
    unsigned bit_ = 0;
    bool dropEmulationPrevention_ = false;
    bool failed_ = false;
};

}  // namespace quorvel::header
