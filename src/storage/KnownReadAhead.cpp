#include "storage/KnownReadAhead.h"

#include <algorithm>
#include <utility>

namespace quorvel::storage {

namespace {

[[nodiscard]] std::uint64_t pageDown(std::uint64_t pos) noexcept { return pos / KnownReadAhead::kPage * KnownReadAhead::kPage; }

}  // namespace

void KnownReadAhead::start(std::unique_ptr<KnownReads> places) {
    places_ = std::move(places);
    held_.reset();
    count_ = 0;
    lookedAhead_ = false;
    frontEnd_ = places_ ? 0 : std::numeric_limits<std::uint64_t>::max();
}

void KnownReadAhead::onRead(std::uint64_t pos, bool streaming, ReadAheadTarget& target) noexcept {
    const bool farAhead = count_ > 0 && pos > at(count_ - 1).end + kFar;
    const bool lookAhead = farAhead && !lookedAhead_;
    lookedAhead_ = farAhead;
    if (!lookAhead) {
        while (count_ > 0 && at(0).end <= pos) {
            first_ = (first_ + 1) % kAhead;
            --count_;
        }
        if (places_ && !streaming && count_ <= kAhead / 2) {
            try {
                takePlaces(pos, target);
            } catch (...) {  // hints only: a source that cannot go on is dropped
                places_.reset();
            }
        }
    }
    frontEnd_ = count_ > 0 ? at(0).end : places_ && !streaming ? pos + 1 : std::numeric_limits<std::uint64_t>::max();
}

void KnownReadAhead::takePlaces(std::uint64_t pos, ReadAheadTarget& target) {
    const std::size_t from = count_;
    while (count_ < kAhead) {
        const std::optional<ByteRange> r = nextPlace(pos, target);
        if (!r) {
            places_.reset();
            break;
        }
        at(count_++) = *r;
    }
    requestMissing(from, target);
}

// The next place that ends behind pos, joined with those that follow it
// within a page.
std::optional<ByteRange> KnownReadAhead::nextPlace(std::uint64_t pos, ReadAheadTarget& target) {
    const KnownReads::Read read = [&target](std::uint64_t p, void* dst, std::size_t n) {
        return target.readForPlaces(p, dst, n);
    };
    std::optional<ByteRange> r = std::exchange(held_, std::nullopt);
    if (!r) r = places_->next(read);
    if (r && r->end <= pos) {  // the reads jumped past places: passed by the source
        places_->skipTo(pos, read);
        r.reset();
    }
    while (!r || r->end <= pos) {
        r = places_->next(read);
        if (!r) return std::nullopt;
    }
    while (const std::optional<ByteRange> more = places_->next(read)) {
        if (more->begin < r->begin || more->begin > r->end + kPage || more->end - r->begin > kMerge) {
            held_ = more;
            break;
        }
        r->end = std::max(r->end, more->end);
    }
    return r;
}

// Requests the places from `from` on, unless the first page of the last of
// them, the one furthest ahead, is in memory already: a file whose pages
// ahead are in the page cache has all of them there, as a rule, and one
// residency question costs less than a request per place. Asking of every
// page instead costs more than the requests.
void KnownReadAhead::requestMissing(std::size_t from, ReadAheadTarget& target) {
    if (from >= count_) return;
    const std::uint64_t last = at(count_ - 1).begin;
    if (target.residentPages(last, last + 1, pages_) && !pages_.empty() && (pages_[0] & 1) != 0) return;
    for (std::size_t i = from; i < count_; ++i) target.request(at(i).begin, at(i).end);
}

}  // namespace quorvel::storage
