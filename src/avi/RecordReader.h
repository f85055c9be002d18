#pragma once
// Reads fixed-size records (index entries, temporary index entries) one
// after the other from a stream, a block of them per read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "avi/Stream.h"

namespace quorvel::avi {

// Record: a logic-free on-disk record with `bytes` and `kSize`.
template <typename Record>
class RecordReader {
public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    // `count` records from pos. Reads through `block`, which a caller may keep
    // for every reader of a run.
    RecordReader(Stream& file, std::uint64_t pos, std::uint64_t count, std::vector<std::uint8_t>& block)
        : file_(file), pos_(pos), left_(count), block_(block) {
        block_.resize(kBlockEntries * Record::kSize);
    }
    // With a block of its own.
    RecordReader(Stream& file, std::uint64_t pos, std::uint64_t count) : RecordReader(file, pos, count, own_) {}
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The next record; false at the end of the range or where the file ends
    // (failed() then). The whole records in front of the end are delivered.
    [[nodiscard]] bool next(Record& r) {
        if (at_ == have_ && !fill()) return false;
        std::memcpy(r.bytes.data(), block_.data() + at_ * Record::kSize, Record::kSize);
        ++at_;
        return true;
    }

    // The file ended before the range did.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    static constexpr std::size_t kBlockEntries = kBlockBytes / Record::kSize;

    [[nodiscard]] bool fill() {
        if (left_ == 0 || failed_) return false;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left_, kBlockEntries));
        file_.seek(pos_);
        const std::size_t got = file_.read(block_.data(), n * Record::kSize);
        have_ = got / Record::kSize;
        at_ = 0;
        if (have_ < n) failed_ = true;
        pos_ += have_ * Record::kSize;
        left_ -= have_;
        return have_ > 0;
    }

    std::vector<std::uint8_t> own_;
    Stream& file_;
    std::uint64_t pos_;
    std::uint64_t left_;
    std::vector<std::uint8_t>& block_;
    std::size_t have_ = 0;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace quorvel::avi
