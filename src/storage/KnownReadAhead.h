#pragma once
// Requests the places a file's reads will come to, when they are known ahead
// (KnownReads), a few places ahead of the reads, so that the device works on
// several requests at a time instead of one read after another.
//
// The places are taken kAhead / 2 at a time once half of those requested
// have been passed, and requested unless the page of the last of them is in
// memory already (one residency question for the lot), so that a file in
// the page cache costs a system call per kAhead / 2 places, not one per place. Nothing
// is requested while the reads stream (the kernel reads ahead of them then).
// One read far ahead of the places (a look at what lies there) leaves them
// as they are; a second in a row means the reads go on there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "storage/KnownReads.h"

namespace quorvel::storage {

// What the read-ahead needs of the storage.
class ReadAheadTarget {
public:
    virtual ~ReadAheadTarget() = default;
    // Reads bytes for the source of the places (its index), not as one of the reads foretold.
    virtual std::size_t readForPlaces(std::uint64_t pos, void* dst, std::size_t n) = 0;
    // pages[i]: whether the page (of kPage bytes) at pageDown(begin) + i * kPage is in
    // memory. False when that cannot be told.
    virtual bool residentPages(std::uint64_t begin, std::uint64_t end, std::vector<unsigned char>& pages) = 0;
    // Asks the device for the pages of [begin, end) without waiting for them.
    virtual void request(std::uint64_t begin, std::uint64_t end) = 0;
};

class KnownReadAhead {
public:
    static constexpr std::size_t kAhead = 32;
    static constexpr std::uint64_t kPage = 4096;
    static constexpr std::uint64_t kMerge = 64 * 1024;  // places this close together are one request
    static constexpr std::uint64_t kFar = 64 << 20;     // a read this far behind them is far ahead

    void start(std::unique_ptr<KnownReads> places);
    // Whether a read at pos has anything to do here.
    [[nodiscard]] bool wants(std::uint64_t pos) const noexcept { return pos >= frontEnd_; }
    // Whether places ahead of the reads are requested: the reads need ask for nothing more.
    [[nodiscard]] bool leads() const noexcept { return count_ > 0; }
    // Before a read at pos; `streaming`: the kernel reads ahead of the reads.
    void onRead(std::uint64_t pos, bool streaming, ReadAheadTarget& target) noexcept;

private:
    void takePlaces(std::uint64_t pos, ReadAheadTarget& target);
    [[nodiscard]] std::optional<ByteRange> nextPlace(std::uint64_t pos, ReadAheadTarget& target);
    void requestMissing(std::size_t from, ReadAheadTarget& target);
    [[nodiscard]] ByteRange& at(std::size_t i) noexcept { return ring_[(first_ + i) % kAhead]; }

    std::unique_ptr<KnownReads> places_;
    std::optional<ByteRange> held_;  // taken from places_, not yet in the ring
    std::array<ByteRange, kAhead> ring_{};  // the places taken and not yet passed, in file order
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool lookedAhead_ = false;
    std::vector<unsigned char> pages_;
    // A read at or behind it passes the first place in the ring.
    std::uint64_t frontEnd_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace quorvel::storage
