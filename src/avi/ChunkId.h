#pragma once
// A chunk id or list type: the 4 bytes read from the file followed by a zero
// byte, compared as zero-terminated text. "LI\0\0" therefore equals "LI" and
// no four-letter literal.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvel::avi {

struct ChunkId {
    std::array<char, 5> bytes{};  // bytes[4] stays zero

    [[nodiscard]] static ChunkId fromBytes(const std::uint8_t* p) noexcept {
        ChunkId id;
        std::memcpy(id.bytes.data(), p, 4);
        return id;
    }

    // The text in front of the first zero byte.
    [[nodiscard]] std::string_view text() const noexcept {
        return std::string_view(bytes.data(), std::strlen(bytes.data()));
    }

    [[nodiscard]] bool is(std::string_view literal) const noexcept { return text() == literal; }
    [[nodiscard]] bool contains(std::string_view part) const noexcept {
        return text().find(part) != std::string_view::npos;
    }

    [[nodiscard]] char* data() noexcept { return bytes.data(); }
    [[nodiscard]] const char* data() const noexcept { return bytes.data(); }
};

static_assert(sizeof(ChunkId) == 5);

}  // namespace quorvel::avi
