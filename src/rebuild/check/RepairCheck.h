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
#include "rebuild/run/ReaderChanges.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

// The verdict comes from readerChanges, the judgement a repair follows too:
// it leaves a healthy file alone.
enum class CheckVerdict {
    Healthy,       // nothing that readers use would change
    NeedsRepair,   // the repair would change what readers use
    CannotRepair,  // the repair would end with a failure line
    Stopped,       // the stop request came during the scan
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
