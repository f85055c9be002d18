#pragma once
// The rebuild operation, from the command to its last log line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/OverlayBackend.h"
#include "base/Status.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

enum class RebuildOutcome {
    AlreadyRunning,     // another run is under way in this process: nothing was done
    FileInUse,          // another run holds the file's lock: nothing was done
    CannotOpenFile,     // "File is write protect"
    CannotCreateTemp,   // "Can not creat temp file"
    InvalidFormat,      // "Invalid file format"
    NoMoviList,         // "Can not find movi list"
    Stopped,            // "Usage interrupt the operation"
    TempWriteFailed,    // "Can not write temp file"
    FileWriteFailed,    // "Can not write file"
    UndoFailed,         // "Can not creat temp file": the undo file cannot be kept; the file is untouched
    LeftAsItIs,         // the repair would write what its own walks read as other structure: untouched
    StillWritten,       // another program grew or wrote the file during the run: stopped before the
                        // commit (the file untouched), or the commit's end is not the file's
    Fixed,              // "Fixed OK"
};

struct RebuildOptions {
    // Keep the old bytes of what the commit writes in "NAME.avi.undo" first;
    // when that cannot be done the commit does not run.
    bool keepUndo = true;
    // A header rebuilt for a file whose own is lost: these bytes replace the
    // file's first bytes (up to its first data chunk) in the same commit.
    std::vector<std::uint8_t> newHead = {};
    // Keep audio and video in sync across stretches of invalid data: what
    // they held stands in the new index (and in the stretch) as empty frames
    // and silence, and a wrong size field is mended. Off: the plain repair.
    bool keepSync = false;
};

// What a run found and did, as far as it got.
struct RebuildReport {
    struct StreamChunks {
        std::size_t stream;
        std::uint32_t chunks;
        std::uint64_t bytes;
    };
    std::vector<std::string> streamTypes;  // fccType of each stream header, in walk order
    std::vector<StreamChunks> streams;     // the streams of the headers, and any other with chunks
    InvalidStretches invalid;
    std::vector<storage::WrittenExtent> written;  // what the commit writes, in file order
    // With keepSync: each stretch of invalid data, what it lost and how that was filled.
    std::optional<std::vector<SyncStretch>> syncStretches;
    std::string undoFile;   // kept for this run; empty when none
    Status undoStatus;      // a failure: why the undo file could not be kept
    std::string leftAsItIs; // LeftAsItIs: the line that says why
    // The file was healthy: the result equals it byte for byte or differs only in
    // what readers do not use (what `check` does not count). Nothing was
    // written, no undo file kept.
    bool unchanged = false;
    std::string tempFolder;  // where the temporary index was made: ".", the file's folder or $TMPDIR
    Status tempStatus;       // CannotCreateTemp: the folders tried, and why it could be made in none
};

// Runs one rebuild of the file the window names. Only one run may be under way
// in the process; a call while one runs returns AlreadyRunning at once. The
// file is locked for the whole run: while another run (a repair, an undo or a
// check, in any process) holds it, the run logs kLineFileInUse and ends.
RebuildOutcome runRebuild(WindowOperations& window, const RebuildOptions& options = {},
                          RebuildReport* report = nullptr);

// The chunks per stream that the scan indexed.
[[nodiscard]] std::vector<RebuildReport::StreamChunks> streamChunks(const RebuildState& state);

}  // namespace quorvel::rebuild
