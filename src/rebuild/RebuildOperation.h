#pragma once
// The rebuild operation, from the command to its last log line.

#include "rebuild/WindowOperations.h"

namespace quorvel::rebuild {

enum class RebuildOutcome {
    AlreadyRunning,     // another run is under way: nothing was done
    CannotOpenFile,     // "File is write protect"
    CannotCreateTemp,   // "Can not creat temp file"
    InvalidFormat,      // "Invalid file format"
    NoMoviList,         // "Can not find movi list"
    Stopped,            // "Usage interrupt the operation"
    TempWriteFailed,    // "Can not write temp file"
    FileWriteFailed,    // "Can not write file"
    Fixed,              // "Fixed OK"
};

// Runs one rebuild of the file the window names. Only one run may be under way
// in the process; a call while one runs returns AlreadyRunning at once.
RebuildOutcome runRebuild(WindowOperations& window);

}  // namespace quorvel::rebuild
