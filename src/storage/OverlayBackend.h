#pragma once
// Storage that lays writes over another stream without changing it: reads see
// the stream's bytes with the writes so far laid over them, and the writes are
// kept as a few coalesced extents whose bytes go to an unnamed temporary file,
// so that memory stays the same whatever they amount to. Running a step that
// writes over it tells exactly which bytes that step would write, and what,
// while the stream under it stays as it was.

#include <cstdint>
#include <map>
#include <vector>

#include "storage/Stream.h"
#include "storage/StreamBackend.h"

namespace quorvel::storage {

struct WrittenExtent {
    std::uint64_t pos = 0;
    std::uint64_t length = 0;
    bool operator==(const WrittenExtent&) const = default;
};

class OverlayBackend final : public StreamBackend {
public:
    // `under` must outlive the overlay; it is only read.
    explicit OverlayBackend(Stream& under);
    ~OverlayBackend() override;
    OverlayBackend(const OverlayBackend&) = delete;
    OverlayBackend& operator=(const OverlayBackend&) = delete;

    std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) override;
    bool writeAt(std::uint64_t pos, const void* src, std::size_t n) override;
    // The larger of the stream's size and the end of the last write.
    std::optional<std::uint64_t> size() override;
    bool reserve(std::uint64_t) override { return true; }
    bool sync() override { return true; }

    // The bytes written, as disjoint extents in file order; neighbours that
    // were written one after the other form one extent.
    [[nodiscard]] std::vector<WrittenExtent> extents() const;
    // Copies the written bytes of [pos, pos + n), which lies inside one extent.
    [[nodiscard]] bool readWritten(std::uint64_t pos, void* dst, std::size_t n) const;
    // 0, or the errno of the first write the spill file refused (a full disk).
    [[nodiscard]] int spillError() const noexcept { return spillError_; }
    // The size of the stream under the overlay when the overlay was made.
    [[nodiscard]] std::uint64_t underSize() const noexcept { return underSize_; }

private:
    struct Extent {
        std::uint64_t length;
        std::uint64_t spillPos;  // where its bytes lie in the spill file
    };

    [[nodiscard]] bool spillWrite(std::uint64_t spillPos, const std::uint8_t* src, std::size_t n);

    Stream& under_;
    std::uint64_t underSize_ = 0;
    int spill_ = -1;
    int spillError_ = 0;
    std::uint64_t spillEnd_ = 0;
    std::map<std::uint64_t, Extent> extents_;  // by file position
};

}  // namespace quorvel::storage
