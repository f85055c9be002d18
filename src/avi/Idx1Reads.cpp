#include "avi/Idx1Reads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "avi/AviLayout.h"
#include "avi/ByteOrder.h"
#include "avi/EntryBlocks.h"

namespace quorvel::avi {

namespace {

class Idx1Reads final : public KnownReads {
public:
    Idx1Reads(std::uint64_t idx1Pos, std::uint64_t moviListType) : idx1Pos_(idx1Pos), movi_(moviListType) {}

    std::optional<ByteRange> next(const Read& read) override {
        if (tail_) return std::exchange(tail_, std::nullopt);
        if (!opened_ && !open(read)) return std::nullopt;
        const std::uint8_t* e = entries_.at(entry_, read);
        if (!e) return std::nullopt;
        ++entry_;
        return chunkPlaces(base_ + loadLE32(e + 8), loadLE32(e + 12), tail_);
    }

private:
    static constexpr std::size_t kEntry = 16;

    bool open(const Read& read) {
        opened_ = true;
        std::array<std::uint8_t, kChunkHeaderSize + kEntry> first{};
        if (read(idx1Pos_, first.data(), first.size()) != first.size() || std::memcmp(first.data(), "idx1", 4) != 0) {
            return false;
        }
        const std::uint64_t count = loadLE32(&first[4]) / kEntry;
        // Where the first entry's chunk is, with its id.
        for (const std::uint64_t base : {movi_, std::uint64_t(0)}) {
            std::array<std::uint8_t, 4> id{};
            if (read(base + loadLE32(&first[kChunkHeaderSize + 8]), id.data(), id.size()) == id.size() &&
                std::memcmp(id.data(), &first[kChunkHeaderSize], 4) == 0) {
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
    EntryBlocks<kEntry> entries_;
    std::uint64_t entry_ = 0;
    std::optional<ByteRange> tail_;
};

}  // namespace

std::unique_ptr<KnownReads> idx1Reads(std::uint64_t idx1Pos, std::uint64_t moviListType) {
    return std::make_unique<Idx1Reads>(idx1Pos, moviListType);
}

}  // namespace quorvel::avi
