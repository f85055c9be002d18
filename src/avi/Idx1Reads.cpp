/*
 * Walks the index lazily, turning entries into the file ranges of their chunks. The first next()
 * opens the index and settles base_, which is added to each entry's offset. A second range that
 * chunkPlaces leaves in tail_ goes out before another entry is read.
 */
#include "avi/Idx1Reads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "avi/AviLayout.h"
#include "avi/ByteOrder.h"
#include "avi/ChunkPlaces.h"
#include "avi/RecordBlocks.h"

namespace quorvel::avi {

namespace {

class Idx1Reads final : public storage::KnownReads {
public:
    Idx1Reads(std::uint64_t idx1Pos, std::uint64_t moviListType) : idx1Pos_(idx1Pos), movi_(moviListType) {}

    std::optional<storage::ByteRange> next(const Read& read) override {
        if (tail_) return std::exchange(tail_, std::nullopt);
        if (!opened_ && !open(read)) return std::nullopt;
        AVIINDEXENTRY e;
        if (!entries_.at(entry_, e, read)) return std::nullopt;
        ++entry_;
        return chunkPlaces(base_ + e.dwChunkOffset(), e.dwChunkLength(), tail_);
    }

private:
    bool open(const Read& read) {
        // Set before anything can fail, so a failed open is not tried again: entries_ keeps its
        // count of 0 and at() ends every later call.
        opened_ = true;
        std::array<std::uint8_t, kChunkHeaderSize + AVIINDEXENTRY::kSize> raw{};
        if (read(idx1Pos_, raw.data(), raw.size()) != raw.size() || std::memcmp(raw.data(), "idx1", 4) != 0) {
            return false;
        }
        // The division drops a partial entry at the end; a size reaching past the file is left to
        // at(), which stops where the bytes do.
        const std::uint64_t count = loadLE32(&raw[4]) / AVIINDEXENTRY::kSize;
        AVIINDEXENTRY first;
        std::copy(raw.begin() + kChunkHeaderSize, raw.end(), first.bytes.begin());
        // Where the first entry's chunk is, with its id.
        for (const std::uint64_t base : {movi_, std::uint64_t(0)}) {
            std::array<std::uint8_t, 4> id{};
            if (read(base + first.dwChunkOffset(), id.data(), id.size()) == id.size() &&
                std::memcmp(id.data(), first.bytes.data(), 4) == 0) {
                // With movi_ 2000 and a first offset of 4, a matching id at 2004 makes base_ 2000;
                // only otherwise is 4 itself tried.
                base_ = base;
                entries_.reset(idx1Pos_ + kChunkHeaderSize, count);
                return true;
            }
        }
        return false;
    }

    std::uint64_t idx1Pos_;
    std::uint64_t movi_;
    bool opened_ = false;
    std::uint64_t base_ = 0;
    RecordBlocks<AVIINDEXENTRY, storage::KnownReads::kEntryBlock> entries_;
    std::uint64_t entry_ = 0;
    std::optional<storage::ByteRange> tail_;
};

}  // namespace

std::unique_ptr<storage::KnownReads> idx1Reads(std::uint64_t idx1Pos, std::uint64_t moviListType) {
    return std::make_unique<Idx1Reads>(idx1Pos, moviListType);
}

}  // namespace quorvel::avi
