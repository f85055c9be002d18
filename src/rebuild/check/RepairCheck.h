#pragma once
// The check: a repair run up to its commit, the commit worked out over an
// overlay instead of written, and what it would change held against the
// file. Nothing is written: not the file, not "~temp.idx" (the temporary
// index goes to an unnamed file), not an undo file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/OverlayBackend.h"
#include "base/Status.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

enum class CheckVerdict {
    Healthy,       // nothing that readers use would change
    NeedsRepair,   // the repair would change what readers use
    CannotRepair,  // the repair would end with a failure line
    Stopped,       // the stop request came during the scan
};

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
// the CLI each say it in their own words (changeText gives the CLI's).
enum class CheckChangeKind {
    IndexMissing,         // no "idx1" where readers look for it
    IndexIncomplete,      // it reaches past the end of the file
    ChunksWithoutEntry,   // count: chunks without an entry at their place with their size
    EntriesDiffer,        // count: entries with another id, size or video keyframe bit
    EntriesPointNowhere,  // count: entries at no chunk the scan found
    IndexNotFlagged,      // the main header lacks AVIF_HASINDEX
    CountDiffers,         // count: the one of `counts` whose recorded value is not what the file holds
    OdmlIndexesDiffer,    // the OpenDML indexes, segment sizes or counts differ from the chunks
};

struct CheckChange {
    CheckChangeKind kind = CheckChangeKind::IndexMissing;
    std::uint64_t count = 0;  // the number of the kind; CountDiffers: its place in `counts`
};

// The CLI's words for a change: "the index is missing: readers cannot seek", ...
[[nodiscard]] std::string changeText(const CheckChange& change, const std::vector<CountComparison>& counts);

// Where the file's movi data lies: one segment for the classic layout.
struct LayoutSegment {
    std::uint64_t pos = 0;   // file offset of the segment's list type "movi"
    std::uint64_t size = 0;  // its recorded size
};

struct CheckReport {
    CheckVerdict verdict = CheckVerdict::CannotRepair;
    Status status;  // CannotRepair, Stopped: a failure, the line the repair would end with
    FileLayout layout = FileLayout::Classic;
    std::vector<LayoutSegment> segments;
    std::vector<std::string> streamTypes;  // fccType of each stream header, in walk order
    std::vector<RebuildReport::StreamChunks> streams;
    InvalidStretches invalid;
    IndexComparison index;
    // OpenDML: per stream, the entries of its super index after a repair;
    // none where the header has no room for one.
    std::vector<std::optional<std::uint32_t>> superIndexes;
    std::vector<CountComparison> counts;  // every header count the repair writes
    std::vector<CheckChange> found;       // what would change that readers use, as data
    std::vector<std::string> changes;     // the same in words, one per entry of `found`
    std::vector<storage::WrittenExtent> regions;  // what the commit would write
    std::uint64_t bytesDiffering = 0;     // bytes a repair would write differently, growth included
    std::uint64_t sizeBefore = 0;
    std::uint64_t sizeAfter = 0;
    std::vector<std::string> log;  // the lines the repair would add up to its commit (when kept)
    std::optional<std::vector<SyncStretch>> syncStretches;  // with keepSync: what the repair would fill, per stretch
};

// Checks the file at path. `stopRequested` is polled once per scan cycle, and
// `progress`, when given, is told the scan's progress (0..100) as a repair's
// gauge. Without keepLog the report's `log` stays empty. With keepSync the
// repair checked is the one that keeps audio and video in sync.
[[nodiscard]] CheckReport checkFile(const std::string& path, const std::function<bool()>& stopRequested = {},
                                    const std::function<void(std::int32_t)>& progress = {}, bool keepLog = true,
                                    bool keepSync = false);

}  // namespace quorvel::rebuild
