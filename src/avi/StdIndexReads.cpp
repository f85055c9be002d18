#include "avi/StdIndexReads.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "avi/AviLayout.h"
#include "avi/ByteOrder.h"
#include "avi/ChunkPlaces.h"
#include "avi/RecordBlocks.h"
#include "avi/OdmlLayout.h"

namespace quorvel::avi {

namespace {

// A chunk an index lists: where its header lies and its size.
struct ListedChunk {
    std::uint64_t header = 0;
    std::uint32_t size = 0;
};

// One stream's chunks, from its standard indexes in turn.
class StreamEntries {
public:
    explicit StreamEntries(std::vector<std::uint64_t> indexes) : indexes_(std::move(indexes)) {}

    // The chunk at the front; nothing when the indexes list no more.
    [[nodiscard]] const ListedChunk* front(const storage::KnownReads::Read& read) {
        while (!haveFront_) {
            if (entry_ < entries_.count()) {
                loadEntry(read);
            } else if (!openNextIndex(read)) {
                return nullptr;
            }
        }
        return &front_;
    }
    void pop() noexcept { haveFront_ = false; }

    // Passes the chunks that end at or before pos: whole indexes by their
    // last entry, then by halves in the index where pos lies, its entries
    // being in file order as a writer writes them (where they are not, fewer
    // or more are passed: the places are hints).
    void skipTo(std::uint64_t pos, const storage::KnownReads::Read& read) {
        if (haveFront_ && endOf(front_) > pos) return;
        haveFront_ = false;
        for (;;) {
            if (entry_ >= entries_.count()) {
                if (!openNextIndex(read)) return;
                continue;
            }
            const std::optional<ListedChunk> last = chunkAt(entries_.count() - 1, read);
            if (!last) return;  // the entries are passed one by one then
            if (endOf(*last) > pos) break;
            entry_ = entries_.count();
        }
        std::uint64_t lo = entry_;
        std::uint64_t hi = entries_.count() - 1;  // its chunk ends behind pos
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            const std::optional<ListedChunk> c = chunkAt(mid, read);
            if (c && endOf(*c) <= pos) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        entry_ = lo;
    }

private:
    [[nodiscard]] static std::uint64_t endOf(const ListedChunk& c) noexcept {
        return c.header + kChunkHeaderSize + c.size + (c.size & 1);
    }

    // The chunk entry i lists; nothing when it names no place or cannot be read.
    [[nodiscard]] std::optional<ListedChunk> chunkAt(std::uint64_t i, const storage::KnownReads::Read& read) {
        AVISTDINDEX_ENTRY e;
        if (!entries_.at(i, e, read)) return std::nullopt;
        if (base_ + e.dwOffset() < kChunkHeaderSize) return std::nullopt;
        return ListedChunk{base_ + e.dwOffset() - kChunkHeaderSize, e.dwSize() & ~AVISTDINDEX_DELTAFRAME};
    }

    bool openNextIndex(const storage::KnownReads::Read& read) {
        if (nextIndex_ >= indexes_.size()) return false;
        const std::uint64_t pos = indexes_[nextIndex_];
        std::array<std::uint8_t, kChunkHeaderSize + OdmlIndexHeader::kSize> raw{};
        OdmlIndexHeader h;
        if (read(pos, raw.data(), raw.size()) != raw.size()) return stop();
        std::copy(raw.begin() + kChunkHeaderSize, raw.end(), h.bytes.begin());
        const std::uint32_t dataSize = loadLE32(&raw[4]);
        const std::uint64_t room =
            (dataSize - std::min<std::uint32_t>(dataSize, OdmlIndexHeader::kSize)) / AVISTDINDEX_ENTRY::kSize;
        if (raw[0] != 'i' || raw[1] != 'x' || h.wLongsPerEntry() != AVISTDINDEX_ENTRY::kLongsPerEntry ||
            h.bIndexType() != AVI_INDEX_OF_CHUNKS || h.nEntriesInUse() > room) {
            return stop();  // not what the super index says it is: nothing behind it is known
        }
        ++nextIndex_;
        entries_.reset(pos + raw.size(), h.nEntriesInUse());
        entry_ = 0;
        base_ = h.qwBaseOffset();
        return true;
    }

    void loadEntry(const storage::KnownReads::Read& read) {
        if (entries_.count() == 0) return;
        const std::optional<ListedChunk> c = chunkAt(entry_++, read);
        if (entries_.count() == 0) {  // the file ended in the entries
            (void)stop();
            return;
        }
        if (!c) return;  // names no place: the next entry
        front_ = *c;
        haveFront_ = true;
    }

    bool stop() noexcept {
        nextIndex_ = indexes_.size();
        entries_.reset(0, 0);
        entry_ = 0;
        return false;
    }

    std::vector<std::uint64_t> indexes_;
    std::size_t nextIndex_ = 0;
    RecordBlocks<AVISTDINDEX_ENTRY, storage::KnownReads::kEntryBlock> entries_;
    std::uint64_t entry_ = 0;
    std::uint64_t base_ = 0;
    ListedChunk front_;
    bool haveFront_ = false;
};

class StdIndexReads final : public storage::KnownReads {
public:
    explicit StdIndexReads(std::vector<std::vector<std::uint64_t>> positions) {
        for (auto& p : positions) streams_.emplace_back(std::move(p));
    }

    void skipTo(std::uint64_t pos, const Read& read) override {
        if (tail_ && tail_->end <= pos) tail_.reset();
        for (StreamEntries& s : streams_) s.skipTo(pos, read);
    }

    std::optional<storage::ByteRange> next(const Read& read) override {
        if (tail_) return std::exchange(tail_, std::nullopt);
        StreamEntries* first = nullptr;
        for (StreamEntries& s : streams_) {
            const ListedChunk* c = s.front(read);
            if (c && (!first || c->header < first->front(read)->header)) first = &s;
        }
        if (!first) return std::nullopt;
        const ListedChunk c = *first->front(read);
        first->pop();
        return chunkPlaces(c.header, c.size, tail_);
    }

private:
    std::vector<StreamEntries> streams_;
    std::optional<storage::ByteRange> tail_;
};

}  // namespace

std::unique_ptr<storage::KnownReads> stdIndexReads(std::vector<std::vector<std::uint64_t>> positions) {
    return std::make_unique<StdIndexReads>(std::move(positions));
}

}  // namespace quorvel::avi
