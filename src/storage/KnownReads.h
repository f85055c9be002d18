#pragma once
// Places in a file that the reads will come to, known before they get there
// (from an index the file holds). The file storage requests their pages a
// few places ahead of the reads, so that the device works on several at a
// time instead of one read after another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace quorvel::storage {

struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last byte
};

class KnownReads {
public:
    // A source reads the entries of an index a page at a time, as the reads get to them.
    static constexpr std::size_t kEntryBlock = 4096;

    // Reads bytes of the file for the source itself, not counted as one of the reads it foretells.
    using Read = std::function<std::size_t(std::uint64_t pos, void* dst, std::size_t n)>;

    virtual ~KnownReads() = default;
    // The next range the reads will need, in file order; nothing when no more is known.
    [[nodiscard]] virtual std::optional<ByteRange> next(const Read& read) = 0;
    // The reads have moved on to pos: the ranges that end at or before it
    // need not come (a source that can pass them faster than one by one does).
    virtual void skipTo(std::uint64_t /*pos*/, const Read& /*read*/) {}
};

}  // namespace quorvel::storage
