#pragma once
// What a repair that keeps audio and video in sync carries from the scan to
// the commit: the stretches of invalid data between two chunks (noted by the
// scan), and the plan worked out for them (what the commit writes into the
// stretches and the entries it adds to the new index).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::rebuild {

// Invalid data from `from` up to the chunk the scan took next, at `to` (file
// offsets); entriesBefore entries were indexed in front of it.
struct SyncGap {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint32_t entriesBefore = 0;
    bool behindChunk = false;  // it begins where the chunk taken before it ends
};

// An entry the new index gets behind the first `afterEntries` entries of the scan.
struct SyncInsert {
    std::uint32_t afterEntries = 0;
    std::array<std::uint8_t, 16> entry{};
};

// Bytes the commit writes into the movi list before the index.
struct SyncWrite {
    std::uint64_t pos = 0;
    std::vector<std::uint8_t> bytes;
};

// One stream's part of a stretch: what it lost and what stands in for it.
struct SyncStreamFill {
    std::size_t stream = 0;
    std::uint32_t lostChunks = 0;
    std::uint64_t lostBytes = 0;
    std::uint32_t recoveredChunks = 0;  // whole chunks the scan had missed, indexed again
    std::uint32_t filledChunks = 0;
    std::uint64_t filledBytes = 0;
    std::uint32_t unfilledChunks = 0;   // lost chunks nothing stands in for
    std::string fill;                   // "empty video frames", "PCM zero bytes", ...
};

// The report of one stretch.
struct SyncStretch {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::string source;  // "old index", "estimate", or "none" when nothing is known
    // A chunk in front of or inside the stretch whose size field was wrong:
    // its offset, the size it recorded and its true size, written back.
    struct SizeFix {
        std::uint64_t pos = 0;
        std::uint32_t recorded = 0;
        std::uint32_t actual = 0;
    };
    std::vector<SizeFix> sizeFixes;
    std::vector<SyncStreamFill> streams;
};

struct KeepSyncRecord {
    bool enabled = false;
    std::vector<SyncGap> gaps;         // closed gaps, in file order
    std::optional<SyncGap> openGap;    // invalid data not yet followed by a chunk

    bool planned = false;
    std::vector<SyncInsert> inserts;   // sorted by afterEntries
    std::vector<SyncWrite> writes;
    std::vector<SyncStretch> stretches;

    std::uint64_t lastChunkNext = 0;   // where the scan went on behind the last chunk it took

    // The scan met invalid data at `pos` with `entries` indexed so far.
    void noteInvalid(std::uint64_t pos, std::uint32_t entries) {
        if (enabled && !openGap) openGap = SyncGap{pos, pos, entries, pos == lastChunkNext};
    }
    // The scan took a data chunk at `pos` and goes on at `next`: a stretch in
    // front of it ends there. One too short to have held a chunk header lost
    // nothing (a grouping list's type), unless the chunk in front of it may
    // have a size field a few bytes short.
    void noteChunk(std::uint64_t pos, std::uint64_t next) {
        lastChunkNext = next;
        if (!openGap) return;
        openGap->to = pos;
        if (pos >= openGap->from + kShortest || (openGap->behindChunk && pos > openGap->from)) gaps.push_back(*openGap);
        openGap.reset();
    }
    // The scan stepped over a header it knows at `pos` (a list, JUNK, an
    // index, a segment's header): a stretch in front of it ends there.
    void noteHeader(std::uint64_t pos) {
        if (!openGap) return;
        openGap->to = pos;
        if (pos >= openGap->from + kShortest) gaps.push_back(*openGap);
        openGap.reset();
    }
    static constexpr std::uint64_t kShortest = 8;
};

}  // namespace quorvel::rebuild
