/*
 * Answers reads from the stream beneath and then copies the written bytes over them, while writes
 * go to an unnamed spill file. A map keyed by file position tells where each written run lies in
 * the spill file; writes fill it, and reads, the size and the extent list are worked out from it.
 * Its extents do not overlap, so a search need only look at the neighbour in front of a position.
 * Reads move the position of the stream beneath.
 */
#include "storage/OverlayBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "storage/PosixFile.h"
#include "storage/UnnamedFile.h"

namespace quorvel::storage {

// Without a spill file the object still stands: writes return false, so no extent is made and
// reads show the stream alone. An unknown size counts as 0.
OverlayBackend::OverlayBackend(Stream& under) : under_(under), spill_(openUnnamedFile()) {
    if (spill_ < 0) spillError_ = errno;
    underSize_ = under_.size().value_or(0);
}

OverlayBackend::~OverlayBackend() {
    if (spill_ >= 0) ::close(spill_);
}

bool OverlayBackend::spillWrite(std::uint64_t spillPos, const std::uint8_t* src, std::size_t n) {
    if (writeFull(spill_, spillPos, src, n)) return true;
    if (spillError_ == 0) spillError_ = errno;
    return false;
}

bool OverlayBackend::readWritten(std::uint64_t pos, void* dst, std::size_t n) const {
    auto* out = static_cast<char*>(dst);
    const std::uint64_t end = pos + n;
    std::uint64_t cur = pos;
    auto it = extents_.upper_bound(pos);
    if (it == extents_.begin()) return n == 0;
    --it;
    for (; cur < end; ++it) {
        // A gap ends the copy with false; extents that touch in the file but lie apart in the
        // spill are crossed one by one.
        if (it == extents_.end() || it->first > cur || cur >= it->first + it->second.length) return false;
        const std::uint64_t upTo = std::min(end, it->first + it->second.length);
        const std::uint64_t from = it->second.spillPos + (cur - it->first);
        if (!readFull(spill_, from, out + (cur - pos), std::size_t(upTo - cur))) return false;
        cur = upTo;
    }
    return true;
}

std::optional<std::uint64_t> OverlayBackend::size() {
    std::uint64_t end = underSize_;
    if (!extents_.empty()) {
        const auto& last = *extents_.rbegin();
        end = std::max(end, last.first + last.second.length);
    }
    return end;
}

std::size_t OverlayBackend::readAt(std::uint64_t pos, void* dst, std::size_t n) {
    const std::uint64_t end = size().value_or(0);
    if (pos >= end) return 0;
    const std::size_t len = std::size_t(std::min<std::uint64_t>(n, end - pos));
    auto* out = static_cast<std::uint8_t*>(dst);
    under_.seek(pos);
    const std::size_t got = under_.read(out, len);
    std::memset(out + got, 0, len - got);  // a hole behind the old end reads as zeros
    // Lay the written extents over it.
    auto it = extents_.upper_bound(pos);
    if (it != extents_.begin()) --it;
    for (; it != extents_.end() && it->first < pos + len; ++it) {
        const std::uint64_t b = std::max(pos, it->first);
        const std::uint64_t e = std::min(pos + len, it->first + it->second.length);
        // The extent stepped back to may end at or before pos.
        if (b >= e) continue;
        if (!readWritten(b, out + (b - pos), std::size_t(e - b))) return 0;
    }
    return len;
}

// Each turn handles a stretch that is either wholly written before or wholly new. With 50 bytes at
// 100 in the map, 50 more at 120 first replace 30 at spill position 20, then append 20 at 50, and
// the extent grows to 70.
bool OverlayBackend::writeAt(std::uint64_t pos, const void* src, std::size_t n) {
    if (spill_ < 0) return false;
    const auto* in = static_cast<const std::uint8_t*>(src);
    const std::uint64_t end = pos + n;
    std::uint64_t cur = pos;
    while (cur < end) {
        auto next = extents_.upper_bound(cur);
        if (next != extents_.begin()) {
            auto at = std::prev(next);
            if (cur < at->first + at->second.length) {
                // Over bytes written before: they take the new ones in place.
                const std::uint64_t upTo = std::min(end, at->first + at->second.length);
                if (!spillWrite(at->second.spillPos + (cur - at->first), in + (cur - pos), std::size_t(upTo - cur))) {
                    return false;
                }
                cur = upTo;
                continue;
            }
        }
        // New bytes, up to the next extent: appended to the spill file, and
        // joined to the extent in front when both follow on.
        const std::uint64_t upTo = next == extents_.end() ? end : std::min(end, next->first);
        if (!spillWrite(spillEnd_, in + (cur - pos), std::size_t(upTo - cur))) return false;
        bool joined = false;
        if (next != extents_.begin()) {
            auto before = std::prev(next);
            // An extent has a single spillPos, so it can grow only if the bytes follow on in the
            // spill as well as in the file.
            if (before->first + before->second.length == cur &&
                before->second.spillPos + before->second.length == spillEnd_) {
                before->second.length += upTo - cur;
                joined = true;
            }
        }
        if (!joined) extents_.emplace(cur, Extent{upTo - cur, spillEnd_});
        // Moved on only after the write succeeded: the next append reuses the room of a failed
        // one, which no extent describes.
        spillEnd_ += upTo - cur;
        cur = upTo;
    }
    return true;
}

std::vector<WrittenExtent> OverlayBackend::extents() const {
    std::vector<WrittenExtent> out;
    for (const auto& [pos, e] : extents_) {
        if (!out.empty() && out.back().pos + out.back().length == pos) {
            out.back().length += e.length;  // neighbours in the file, apart in the spill
        } else {
            out.push_back({pos, e.length});
        }
    }
    return out;
}

}  // namespace quorvel::storage
