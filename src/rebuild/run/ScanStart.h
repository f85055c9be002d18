#pragma once
// What a repair and a check do before their scan: the form tested, the state
// set up, the movi list found, the temporary index's header written and the
// counts set to their first values.

#include <string>
#include <vector>

#include "storage/Stream.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

enum class ScanSetUp {
    Ready,          // the scan may begin (a header that could not be written shows after the first cycle)
    InvalidFormat,  // "Invalid file format": the 8 bytes at offset 8 are not "AVI LIST"
    NoMoviList,     // "Can not find movi list"
};

// What a repair and a check do before their scan: the form tested, kLineBegin
// logged, the state set up over the two files (scan buffer, stream catalog)
// and the scan started: "idx1" and the recorded movi size at the start of the
// temporary index, the scan at the movi list's first chunk; the layout is
// decided afterwards. streamTypes, when given, gets each stream header's type.
[[nodiscard]] ScanSetUp setUpScan(RebuildState& state, storage::Stream& aviFile, storage::Stream& tempFile,
                                  WindowOperations& window, std::vector<std::string>* streamTypes);

}  // namespace quorvel::rebuild
