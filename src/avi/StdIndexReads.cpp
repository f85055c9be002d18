#include "avi/StdIndexReads.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "avi/AviLayout.h"
#include "avi/ByteOrder.h"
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
    [[nodiscard]] const ListedChunk* front(const KnownReads::Read& read) {
        while (!haveFront_) {
            if (entry_ < entries_) {
                loadEntry(read);
            } else if (!openNextIndex(read)) {
                return nullptr;
            }
        }
        return &front_;
    }
    void pop() noexcept { haveFront_ = false; }

private:
    static constexpr std::size_t kBlockEntries = 512;  // a page of entries a read

    bool openNextIndex(const KnownReads::Read& read) {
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
        entriesPos_ = pos + raw.size();
        entries_ = h.nEntriesInUse();
        entry_ = 0;
        blockBegin_ = blockLen_ = 0;
        base_ = h.qwBaseOffset();
        return true;
    }

    void loadEntry(const KnownReads::Read& read) {
        if (entry_ >= blockBegin_ + blockLen_) {
            blockBegin_ = entry_;
            const std::size_t want = std::size_t(std::min<std::uint64_t>(kBlockEntries, entries_ - entry_));
            const std::size_t got = read(entriesPos_ + entry_ * AVISTDINDEX_ENTRY::kSize, block_.data(),
                                         want * AVISTDINDEX_ENTRY::kSize);
            blockLen_ = got / AVISTDINDEX_ENTRY::kSize;
            if (blockLen_ == 0) {
                (void)stop();
                return;
            }
        }
        AVISTDINDEX_ENTRY e;
        const std::size_t at = std::size_t(entry_ - blockBegin_) * AVISTDINDEX_ENTRY::kSize;
        std::copy(block_.begin() + at, block_.begin() + at + e.kSize, e.bytes.begin());
        ++entry_;
        if (base_ + e.dwOffset() < kChunkHeaderSize) return;  // names no place: the next entry
        front_ = {base_ + e.dwOffset() - kChunkHeaderSize, e.dwSize() & ~AVISTDINDEX_DELTAFRAME};
        haveFront_ = true;
    }

    bool stop() noexcept {
        nextIndex_ = indexes_.size();
        entries_ = entry_ = 0;
        return false;
    }

    std::vector<std::uint64_t> indexes_;
    std::size_t nextIndex_ = 0;
    std::uint64_t entriesPos_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t entry_ = 0;
    std::uint64_t blockBegin_ = 0;
    std::uint64_t blockLen_ = 0;
    std::uint64_t base_ = 0;
    std::array<std::uint8_t, kBlockEntries * AVISTDINDEX_ENTRY::kSize> block_{};
    ListedChunk front_;
    bool haveFront_ = false;
};

class StdIndexReads final : public KnownReads {
public:
    explicit StdIndexReads(std::vector<std::vector<std::uint64_t>> positions) {
        for (auto& p : positions) streams_.emplace_back(std::move(p));
    }

    std::optional<ByteRange> next(const Read& read) override {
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
    std::optional<ByteRange> tail_;
};

}  // namespace

std::unique_ptr<KnownReads> stdIndexReads(std::vector<std::vector<std::uint64_t>> positions) {
    return std::make_unique<StdIndexReads>(std::move(positions));
}

}  // namespace quorvel::avi
