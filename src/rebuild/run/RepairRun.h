#pragma once
// A repair's order over two streams, in one place: the file's form tested and
// kLineBegin logged, the state set up over the streams (scan buffer, stream
// catalog), the movi list found and the temporary index's header written, the
// layout decided, the scan cycle after cycle, then the commit. The rebuild
// operation, the check, the tests and the fuzzers all run a repair through it,
// over a file, an overlay or memory.

#include <functional>
#include <string>
#include <vector>

#include "rebuild/classic/IndexCommit.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"
#include "storage/Stream.h"

namespace quorvel::rebuild {

enum class RepairEnd {
    Done,             // the commit step ran to its end
    InvalidFormat,    // "Invalid file format": the 8 bytes at offset 8 are not "AVI LIST"; nothing was written
    NoMoviList,       // "Can not find movi list"; nothing was written
    Stopped,          // beforeCycle asked to stop
    TempWriteFailed,  // an entry, the temporary index's header or the commit's write to it failed
    FileWriteFailed,  // the commit could not write the file
};

struct RepairSteps {
    // Runs before each scan cycle (to pump events and show progress); true stops the scan.
    std::function<bool()> beforeCycle;
    // Gets each stream header's type, before the scan.
    std::vector<std::string>* streamTypes = nullptr;
    // Runs once the scan is over in place of the layout's commit (the
    // operation's undo file and checks around it, the check's preview).
    std::function<CommitResult(RebuildState&)> commit;
    // Keep audio and video in sync across the stretches of invalid data: the
    // plan of what fills them is made between the scan and the commit.
    bool keepSync = false;
};

[[nodiscard]] RepairEnd runRepair(RebuildState& state, storage::Stream& aviFile, storage::Stream& tempFile,
                                  WindowOperations& window, const RepairSteps& steps = {});

}  // namespace quorvel::rebuild
