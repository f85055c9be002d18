#pragma once
// Storage in a file, through positioned reads and writes on its descriptor.

#include <string>

#include "avi/StreamBackend.h"

namespace quorvel::avi {

class FileBackend final : public StreamBackend {
public:
    explicit FileBackend(int fd) noexcept : fd_(fd) {}  // takes ownership of fd
    ~FileBackend() override;
    FileBackend(const FileBackend&) = delete;
    FileBackend& operator=(const FileBackend&) = delete;

    std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) override;
    bool writeAt(std::uint64_t pos, const void* src, std::size_t n) override;
    std::optional<std::uint64_t> size() override;
    bool reserve(std::uint64_t end) override;
    bool sync() override;

    [[nodiscard]] int fd() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace quorvel::avi
