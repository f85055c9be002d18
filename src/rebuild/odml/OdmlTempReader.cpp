/*
 * Hands out temporary index entries one by one from a caller's buffer, refilled from the file when
 * used up.
 */
#include "rebuild/odml/OdmlTempReader.h"

#include <algorithm>
#include <cstring>

#include "avi/AviLayout.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

OdmlTempReader::OdmlTempReader(Stream& temp, std::uint64_t firstEntry, std::uint64_t count,
                               std::vector<std::uint8_t>& block)
    : temp_(temp), nextEntry_(firstEntry), left_(count), block_(block) {
    // Sized for a full block, so no refill in next() can overrun it.
    block_.resize(kBlockEntries * OdmlTempEntry::kSize);
}

bool OdmlTempReader::next(OdmlTempEntry& entry) {
    if (at_ == have_) {
        if (left_ == 0) return false;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left_, kBlockEntries));
        const std::size_t bytes = n * OdmlTempEntry::kSize;
        // Seeks on each refill, so the stream may be moved between calls.
        temp_.seek(TempIndexFile::kFirstEntryOffset + nextEntry_ * OdmlTempEntry::kSize);
        // A short read sets failed_, which tells callers this false from the range's normal end.
        if (temp_.read(block_.data(), bytes) != bytes) {
            failed_ = true;
            return false;
        }
        nextEntry_ += n;
        left_ -= n;
        have_ = bytes;
        at_ = 0;
    }
    std::memcpy(entry.bytes.data(), block_.data() + at_, OdmlTempEntry::kSize);
    at_ += OdmlTempEntry::kSize;
    return true;
}

}  // namespace quorvel::rebuild
