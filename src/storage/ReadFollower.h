#pragma once
// Decides, read by read, how the file storage has what a scan of chunk
// headers reads fetched, from the distance between one read and the next.
//
// Without a hint the kernel answers each page fault on a mapped file by
// reading a whole readahead window around it (128 KiB on a memory card,
// megabytes on a disk), so a scan that needs a few bytes of each large chunk
// reads the whole file. Each read is one of:
// - a jump: far from the last read (a chunk larger than kNearGap lies
//   between them), behind a short run. Its page is read alone, with the pages
//   of as many bytes behind it as the run in front of it covered (the small
//   chunk that follows each large one), in one request;
// - a follow: near the last read, in a run of near reads shorter than
//   kRunBeforeAhead. The run is read page by page, so the small chunk between
//   two large ones costs no more than its pages;
// - a stream: in a run of near reads of kRunBeforeAhead bytes or more. The
//   kernel reads the file ahead of the reads in large sequential requests.
// A far read behind a long run goes on streaming (a large frame among small
// chunks). A jump counts half of the run in front of it to the run it starts,
// so that streaming ends after a few jumps once the runs between them are
// short, and small chunks between large ones never start it.
// kNearGap is about what a read of that length costs over one more request
// (bandwidth times per-read latency): tens of KiB on a card.

#include <cstddef>
#include <cstdint>

namespace quorvel::storage {

class ReadFollower {
public:
    static constexpr std::uint64_t kPage = 4096;
    static constexpr std::uint64_t kNearGap = 32 * 1024;
    static constexpr std::uint64_t kRunBeforeAhead = 32 * 1024;

    enum class Kind { Jump, Follow, Stream };
    // Bytes to request at once, [begin, end); empty when begin == end.
    struct Fetch {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        [[nodiscard]] bool empty() const noexcept { return begin >= end; }
    };
    struct Decision {
        Kind kind;
        Fetch fetch;
    };

    // Called before each read of n bytes at pos. A near read, nearly every
    // read of a scan, is decided inline with one comparison for the distance
    // (|pos - lastEnd_| <= kNearGap, in unsigned arithmetic) and one for the run.
    [[nodiscard]] Decision onRead(std::uint64_t pos, std::size_t n) noexcept {
        const std::uint64_t end = pos + n + (n == 0);
        if (pos + kNearGap - lastEnd_ > 2 * kNearGap) return onFarRead(pos, end);
        lastEnd_ = end;
        return {end >= streamFrom_ ? Kind::Stream : Kind::Follow, {}};
    }

    // The distance of the last far read from the read in front of it.
    [[nodiscard]] std::uint64_t lastJump() const noexcept { return lastJump_; }

private:
    [[nodiscard]] Decision onFarRead(std::uint64_t pos, std::uint64_t end) noexcept;

    // End of the previous read; before the first, far from every position.
    std::uint64_t lastEnd_ = std::uint64_t(1) << 63;
    std::uint64_t runStart_ = 0;  // where the run of near reads began, less the credit of the run before
    std::uint64_t lastJump_ = 0;
    std::uint64_t streamFrom_ = kRunBeforeAhead;  // runStart_ + kRunBeforeAhead: a read ending there streams
};

}  // namespace quorvel::storage
