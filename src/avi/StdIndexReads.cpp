#include "avi/StdIndexReads.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "avi/AviLayout.h"
#include "avi/ByteOrder.h"
#include "avi/EntryBlocks.h"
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
            if (entry_ < entries_.count()) {
                loadEntry(read);
            } else if (!openNextIndex(read)) {
                return nullptr;
            }
        }
        return &front_;
    }
    void pop() noexcept { haveFront_ = false; }

private:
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
        entries_.reset(pos + raw.size(), h.nEntriesInUse());
        entry_ = 0;
        base_ = h.qwBaseOffset();
        return true;
    }

    void loadEntry(const KnownReads::Read& read) {
        const std::uint8_t* raw = entries_.at(entry_, read);
        if (!raw) {
            (void)stop();
            return;
        }
        AVISTDINDEX_ENTRY e;
        std::copy(raw, raw + e.kSize, e.bytes.begin());
        ++entry_;
        if (base_ + e.dwOffset() < kChunkHeaderSize) return;  // names no place: the next entry
        front_ = {base_ + e.dwOffset() - kChunkHeaderSize, e.dwSize() & ~AVISTDINDEX_DELTAFRAME};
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
    EntryBlocks<AVISTDINDEX_ENTRY::kSize> entries_;
    std::uint64_t entry_ = 0;
    std::uint64_t base_ = 0;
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
