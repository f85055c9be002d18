#pragma once
// The undo file's checksum, FNV-1a in 64 bits: it tells damaged bytes from
// intact ones, nothing more.

#include <cstddef>
#include <cstdint>

namespace quorvel::rebuild {

class UndoChecksum {
public:
    void add(const void* data, std::size_t n) noexcept {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3ull;
    }
    [[nodiscard]] std::uint64_t value() const noexcept { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

}  // namespace quorvel::rebuild
