#pragma once
// Reads fixed-size records (index entries, temporary index entries) one
// after the other from a stream, a block of them per read.

#include <cstdint>
#include <vector>

#include "avi/RecordBlocks.h"
#include "storage/Stream.h"

namespace quorvel::avi {

// Record: a logic-free on-disk record with `bytes` and `kSize`.
template <typename Record>
class RecordReader {
public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    // `count` records from pos. Reads through `block`, which a caller may keep
    // for every reader of a run.
    RecordReader(storage::Stream& file, std::uint64_t pos, std::uint64_t count, std::vector<std::uint8_t>& block)
        : file_(file), records_(block) {
        records_.reset(pos, count);
    }
    // With a block of its own.
    RecordReader(storage::Stream& file, std::uint64_t pos, std::uint64_t count) : file_(file) { records_.reset(pos, count); }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The next record; false at the end of the range or where the file ends
    // (failed() then). The whole records in front of the end are delivered.
    [[nodiscard]] bool next(Record& r) {
        if (failed() && next_ == records_.blockEnd()) return false;  // no read behind the end
        const bool got = records_.at(next_, r, [this](std::uint64_t pos, void* dst, std::size_t n) {
            file_.seek(pos);
            return file_.read(dst, n);
        });
        next_ += got;
        return got;
    }

    // The file ended before the range did.
    [[nodiscard]] bool failed() const noexcept { return records_.cameShort(); }

private:
    storage::Stream& file_;
    RecordBlocks<Record, kBlockBytes> records_;
    std::uint64_t next_ = 0;
};

}  // namespace quorvel::avi
