#pragma once
// The classic scan and commit alone over a run's streams, without the layout
// recognition in front of them: what a classic file's repair must equal.

#include <gtest/gtest.h>

#include "rebuild/classic/IndexCommit.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/run/ScanStart.h"
#include "rebuild/state/WindowOperations.h"
#include "support/RebuildStreams.h"

namespace quorvel::test {

inline void classicScanAndCommit(RebuildStreams& streams, rebuild::WindowOperations& window) {
    rebuild::RebuildState& s = streams.state;
    EXPECT_EQ(rebuild::setUpScan(s, streams.aviFile, streams.tempFile, window, nullptr), rebuild::ScanSetUp::Ready);
    do {
        rebuild::scanCycle(s, window);
    } while (!rebuild::scanIsOver(s));
    EXPECT_EQ(rebuild::commitIndex(s), rebuild::CommitResult::Done);
}

}  // namespace quorvel::test
