#pragma once
// What a repair's result would change that readers use: the index and the
// header counts of the file held against the file as the commit, previewed
// over an overlay, would leave it. Differences readers do not use are listed
// and not counted. `check` gives its verdict from it, and a repair leaves a
// file alone where it finds nothing, so the two never disagree.

#include <cstdint>
#include <string>
#include <vector>

#include "rebuild/run/CommitStep.h"
#include "rebuild/state/RebuildState.h"
#include "storage/Stream.h"

namespace quorvel::rebuild {

// The index as it is against the index the repair would write.
struct IndexComparison {
    bool present = false;       // an "idx1" chunk where readers look for it
    std::uint64_t pos = 0;      // its file offset
    bool incomplete = false;    // its size reaches past the end of the file
    bool flagged = false;       // the main header's AVIF_HASINDEX is set
    std::uint64_t entries = 0;  // the entries it holds
    std::uint64_t expected = 0; // the entries the repair would write
    std::uint64_t missing = 0;       // chunks without an entry at their place with their size
    std::uint64_t differ = 0;        // entries at a chunk's place with another id, size or video keyframe bit
    std::uint64_t pointNowhere = 0;  // entries at no chunk the scan found
    // Differences readers do not use, listed but not counted:
    bool offsetsFromFileStart = false;  // the offsets count from the start of the file, not from "movi"
    std::uint64_t otherFlags = 0;       // entries whose flags differ in other bits than the keyframe bit
    std::uint64_t audioFlags = 0;       // audio entries whose keyframe bit differs
};

// Placeholder: a field of a stream header or format that holds a writer's
// placeholder, which the repair fills with what the data says.
enum class CountField { TotalFrames, StreamLength, MoviSize, RiffSize, Placeholder };

struct CountComparison {
    std::string field;  // "dwTotalFrames", "stream 0 dwLength", "movi size", "RIFF size"
    CountField kind = CountField::TotalFrames;
    std::size_t stream = 0;  // StreamLength, Placeholder: the stream's number
    std::uint64_t recorded = 0;
    std::uint64_t found = 0;  // what the repair would write
    bool rounding = false;    // a difference readers do not see: listed, not counted
};

// One thing a repair would change that readers use, as data: the window and
// the CLI each say it in their own words.
enum class CheckChangeKind {
    IndexMissing,         // no "idx1" where readers look for it
    IndexIncomplete,      // it reaches past the end of the file
    ChunksWithoutEntry,   // count: chunks without an entry at their place with their size
    EntriesDiffer,        // count: entries with another id, size or video keyframe bit
    EntriesPointNowhere,  // count: entries at no chunk the scan found
    IndexNotFlagged,      // the main header lacks AVIF_HASINDEX
    CountDiffers,         // count: the one of `counts` whose recorded value is not what the file holds
    OdmlIndexesDiffer,    // the OpenDML indexes, segment sizes or counts differ from the chunks
    SyncFilled,           // keeping sync: lost stretches filled, or wrong chunk sizes written back
};

struct CheckChange {
    CheckChangeKind kind = CheckChangeKind::IndexMissing;
    std::uint64_t count = 0;  // the number of the kind; CountDiffers: its place in `counts`
};

struct ReaderChanges {
    IndexComparison index;
    std::vector<CountComparison> counts;  // every header count the repair writes
    std::vector<CheckChange> found;       // what would change that readers use; empty: nothing
    std::uint64_t bytesDiffering = 0;     // bytes the commit would write differently, growth included
    std::uint64_t sizeBefore = 0;
    std::uint64_t sizeAfter = 0;
};

// What the commit of `preview` (run on the scanned `state`) would change of
// `before`, the file as the scan read it. Reads the old and the new index,
// the headers and the bytes the commit writes; writes nothing.
[[nodiscard]] ReaderChanges readerChanges(storage::Stream& before, CommitPreview& preview, RebuildState& state);

}  // namespace quorvel::rebuild
