/*
 * Keeps the content in one shared byte vector, which reads clip to and which writes and
 * reservations lengthen but do not shorten.
 */
#include "storage/MemoryBackend.h"

#include <algorithm>
#include <cstring>

namespace quorvel::storage {

MemoryBackend::MemoryBackend(std::shared_ptr<std::vector<std::uint8_t>> bytes)
    : bytes_(std::move(bytes)) {}

std::size_t MemoryBackend::readAt(std::uint64_t pos, void* dst, std::size_t n) {
    if (pos >= bytes_->size()) return 0;
    const std::size_t got = std::size_t(std::min<std::uint64_t>(n, bytes_->size() - pos));
    std::memcpy(dst, bytes_->data() + pos, got);
    return got;
}

bool MemoryBackend::writeAt(std::uint64_t pos, const void* src, std::size_t n) {
    // A write behind the end grows the vector first, and resize fills the gap with zeros: 4 bytes
    // at 10 in an empty vector make it 14 long.
    if (pos + n > bytes_->size()) bytes_->resize(std::size_t(pos + n));
    std::memcpy(bytes_->data() + pos, src, n);
    return true;
}

std::optional<std::uint64_t> MemoryBackend::size() { return bytes_->size(); }

bool MemoryBackend::reserve(std::uint64_t end) {
    if (end > bytes_->size()) bytes_->resize(std::size_t(end));
    return true;
}

}  // namespace quorvel::storage
