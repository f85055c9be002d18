#pragma once
// The start of the scan over the movi list: the list found, the temporary
// index's header written and the counts set to their first values.

#include <string>
#include <vector>

#include "storage/Stream.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

enum class ScanStart {
    Ready,
    NoMoviList,       // "Can not find movi list"; nothing was written
    TempWriteFailed,  // the header could not be written; tempWriteFailed is set
};

// Finds the movi list, writes "idx1" and the recorded movi size at the start
// of the temporary index, and sets the scan to the movi list's first chunk.
// The layout is decided by the caller afterwards (beginRepairScan).
[[nodiscard]] ScanStart startScan(RebuildState& state);

enum class ScanSetUp {
    Ready,          // the scan may begin (a header that could not be written shows after the first cycle)
    InvalidFormat,  // "Invalid file format": the 8 bytes at offset 8 are not "AVI LIST"
    NoMoviList,     // "Can not find movi list"
};

// What a repair and a check do before their scan: the form tested, kLineBegin
// logged, the state set up over the two files (scan buffer, stream catalog)
// and the scan started. streamTypes, when given, gets each stream header's
// type.
[[nodiscard]] ScanSetUp setUpScan(RebuildState& state, storage::Stream& aviFile, storage::Stream& tempFile,
                                  WindowOperations& window, std::vector<std::string>* streamTypes);

}  // namespace quorvel::rebuild
