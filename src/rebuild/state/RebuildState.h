#pragma once
// Everything one rebuild run carries from the movi search through the scan to
// the commit. The operation owns the streams; the record only points at them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "avi/ChunkId.h"
#include "storage/Stream.h"
#include "rebuild/state/KeepSyncRecord.h"
#include "rebuild/state/OdmlScanState.h"
#include "rebuild/streams/StreamCatalog.h"

namespace quorvel::rebuild {

inline constexpr std::size_t kScanBufferSize = 100000;

// The stretches of invalid data the scan searched past: how many, their bytes
// (from the invalid id to where the search landed) and where the first ones
// begin, for the reports.
struct InvalidStretches {
    static constexpr std::size_t kFirstKept = 8;

    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::vector<std::uint64_t> firstPositions;  // file offsets of the first kFirstKept

    void note(std::uint64_t from, std::uint64_t to) {
        ++count;
        bytes += to > from ? to - from : 0;
        if (firstPositions.size() < kFirstKept) firstPositions.push_back(from);
    }
};

struct RebuildState {
    storage::Stream* aviFile = nullptr;   // read and written ("rb+")
    storage::Stream* tempFile = nullptr;  // "~temp.idx"
    std::vector<std::uint8_t> scanBuffer;  // the resynchronisation's blocks

    std::uint32_t moviStart = 0;         // offset of the list type "movi"
    std::uint32_t moviSizeOffset = 0;    // offset of the movi list's size field
    std::uint32_t recordedMoviSize = 0;  // that size as recorded before the run
    // An old index where that size puts it (or behind the pad byte of an odd
    // one): no chunk runs across it.
    std::optional<std::uint64_t> recordedIndexPos;
    std::uint32_t scanOffset = 0;        // from moviStart: the id the next cycle reads
    std::uint32_t entryCount = 0;
    std::uint32_t videoFrameCount = 0;

    avi::ChunkId chunkId;            // the last id or list type read
    std::uint32_t chunkSize = 0;     // the last size read
    std::uint8_t firstDataByte = 0;  // the byte behind the last data chunk's size

    // The keyframe rule of each stream, read before the scan; left empty, every
    // chunk keeps the first-byte rule.
    StreamCatalog streams;
    // Per stream number: the chunks indexed and their data bytes, for the audio
    // lengths of the header patch.
    std::array<StreamTally, kMaxStreams> tallies{};

    InvalidStretches invalidStretches;

    // An entry could not be appended. Kept in the record rather than returned:
    // the append happens deep in a scan cycle, whose result is the scan's
    // progress; the scan loop reads it after each cycle, the commit once more.
    bool tempWriteFailed = false;
    // Where a run of invalid data began with a chunk whose size could not be
    // trusted; when nothing valid follows it the new index goes there.
    std::optional<std::uint32_t> untrustedChunkOffset;

    // An OpenDML file is scanned segment by segment with 64-bit positions.
    FileLayout layout = FileLayout::Classic;
    // The last "ix##" chunk the classic scan stepped into: a segment behind a
    // chain of index chunks there makes the file an OpenDML one.
    std::optional<std::uint32_t> stdIndexOffset;
    OdmlScan odml;

    // Off unless asked for: the stretches of invalid data and what fills them.
    KeepSyncRecord sync;
};

}  // namespace quorvel::rebuild
