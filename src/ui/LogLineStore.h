#pragma once
// The log's lines, stored compactly: their UTF-8 bytes run together in pages
// of a fixed size, and one end offset per line says where each line ends.
// Adding a line copies its bytes and appends one offset; nothing already
// stored moves.

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class LogLineStore {
public:
    void append(std::string_view utf8);

    [[nodiscard]] std::size_t size() const noexcept { return ends_.size(); }
    [[nodiscard]] bool empty() const noexcept { return ends_.empty(); }
    // Line index, decoded from UTF-8.
    [[nodiscard]] QString line(std::size_t index) const;

private:
    static constexpr std::size_t kPageSize = std::size_t(1) << 20;

    std::vector<std::unique_ptr<char[]>> pages_;
    std::vector<std::uint64_t> ends_;  // ends_[i]: where line i ends in the bytes run together
    std::uint64_t used_ = 0;           // bytes stored
};
