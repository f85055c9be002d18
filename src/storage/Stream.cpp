/*
 * Moves bytes between callers and a backend from one shared position, with a window for small
 * reads and a buffer for sequential writes. Reads, size(), sync() and reserve() push the gathered
 * writes out first, so the backend has them before it is asked for anything. An accepted write in
 * turn drops the window, so the next small read fetches afresh.
 */
#include "storage/Stream.h"

#include <algorithm>
#include <cstring>

#include "storage/FilePosition.h"

namespace quorvel::storage {

Stream::Stream(std::unique_ptr<StreamBackend> backend) : backend_(std::move(backend)) {
    window_.resize(kReadWindow);
    pending_.reserve(kWriteBuffer);
}

Stream::~Stream() { (void)flush(); }

std::size_t Stream::read(void* dst, std::size_t n) {
    if (!flush()) {
        eof_ = true;
        return 0;
    }
    std::size_t want = n;
    if (pos_ >= limit_) {
        want = 0;
    } else {
        want = std::size_t(std::min<std::uint64_t>(n, limit_ - pos_));
    }
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t got = 0;
    if (want > 0) {
        got = want >= kReadWindow || backend_->readsAreCheap() ? backend_->readAt(pos_, out, want)
                                                               : readThroughCache(pos_, out, want);
    }
    pos_ += got;
    if (got < n) eof_ = true;
    return got;
}

std::size_t Stream::readThroughCache(std::uint64_t pos, std::uint8_t* dst, std::size_t n) {
    // The request must lie wholly inside the window: with bytes 0 to 4095 cached, 8 bytes at 4090
    // end at 4098 and refill it from 4090.
    const bool served = pos >= windowPos_ && pos + n <= windowPos_ + windowLen_;
    if (!served) {
        const std::size_t len =
            std::size_t(std::min<std::uint64_t>(kReadWindow, limit_ - pos));
        windowLen_ = backend_->readAt(pos, window_.data(), len);
        windowPos_ = pos;
    }
    const std::size_t got = std::min(n, std::size_t(windowPos_ + windowLen_ - pos));
    std::memcpy(dst, window_.data() + (pos - windowPos_), got);
    return got;
}

bool Stream::write(const void* src, std::size_t n) {
    if (writeFailed_) return false;
    if (n == 0) return true;
    // Comparing n with limit_ - pos_ cannot wrap as pos_ + n could; the test before it keeps the
    // difference above zero.
    if (pos_ >= limit_ || n > limit_ - pos_) return false;
    windowLen_ = 0;  // the cached bytes may be stale now
    const auto* in = static_cast<const std::uint8_t*>(src);
    const bool contiguous = !pending_.empty() && pendingPos_ + pending_.size() == pos_;
    // pending_ holds one unbroken run, so a write elsewhere, or one that would overfill it,
    // empties it first. That also keeps a large direct write behind the earlier bytes.
    if (!contiguous || pending_.size() + n > kWriteBuffer) {
        if (!flush()) return false;
    }
    if (n >= kWriteBuffer) {
        if (!backend_->writeAt(pos_, in, n)) {
            writeFailed_ = true;
            return false;
        }
    } else {
        if (pending_.empty()) pendingPos_ = pos_;
        pending_.insert(pending_.end(), in, in + n);
    }
    pos_ += n;
    return true;
}

bool Stream::flush() {
    if (writeFailed_) return false;
    if (pending_.empty()) return true;
    const bool ok = backend_->writeAt(pendingPos_, pending_.data(), pending_.size());
    // The bytes are dropped on failure too; writeFailed_ bars a retry.
    pending_.clear();
    if (!ok) writeFailed_ = true;
    return ok;
}

bool Stream::sync() { return flush() && backend_->sync(); }

bool Stream::reserve(std::uint64_t end) {
    if (end > limit_) return false;
    return flush() && backend_->reserve(end);
}

std::optional<std::uint64_t> Stream::size() {
    if (!flush()) return std::nullopt;
    return backend_->size();
}

}  // namespace quorvel::storage
