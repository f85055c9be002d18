#pragma once
// Storage in memory: for tests and for fuzzing, where a real file would only
// slow things down.

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/StreamBackend.h"

namespace quorvel::storage {

class MemoryBackend final : public StreamBackend {
public:
    // The bytes are shared so that a test can look at them after the stream is gone.
    explicit MemoryBackend(std::shared_ptr<std::vector<std::uint8_t>> bytes);

    std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) override;
    bool writeAt(std::uint64_t pos, const void* src, std::size_t n) override;
    std::optional<std::uint64_t> size() override;
    bool reserve(std::uint64_t end) override;
    bool sync() override { return true; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

}  // namespace quorvel::storage
