#pragma once
// What the OpenDML commit and its plan read and write through: the AVI file,
// the temporary index, what the scan found, and the one block that every
// read of the temporary index goes through.

#include <cstdint>
#include <vector>

#include "rebuild/state/OdmlScanState.h"
#include "storage/Stream.h"

namespace quorvel::rebuild {

struct OdmlCommitFiles {
    storage::Stream& avi;
    storage::Stream& temp;
    const OdmlScan& scan;
    std::vector<std::uint8_t>& block;
};

}  // namespace quorvel::rebuild
