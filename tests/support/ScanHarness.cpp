/*
 * Sets up a rebuild state over memory streams, runs scan cycles on it and turns the temporary
 * index into entries a test can compare.
 */
#include "support/ScanHarness.h"

#include <gtest/gtest.h>

#include "storage/MemoryBackend.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/streams/StreamCatalog.h"
#include "support/RebuildStreams.h"
#include "support/RecordingWindow.h"

namespace quorvel::test {

ScanResult scanMovi(const Bytes& file, std::uint32_t moviStart, bool readStreams) {
    auto temp = std::make_shared<Bytes>();
    RebuildStreams streams(std::make_unique<storage::MemoryBackend>(std::make_shared<Bytes>(file)),
                           std::make_unique<storage::MemoryBackend>(temp));
    rebuild::RebuildState& s = streams.state;
    if (readStreams) s.streams = rebuild::readStreamCatalog(streams.aviFile);
    s.moviStart = moviStart;
    // The list size is the four bytes before the type: for a moviStart of 220 it lies at 216.
    s.moviSizeOffset = moviStart - 4;
    s.scanOffset = 4;
    RecordingWindow window;
    int cycles = 0;
    // The cap ends the loop for a scan that never reports its end.
    do {
        rebuild::scanCycle(s, window);
    } while (!rebuild::scanIsOver(s) && ++cycles < 1'000'000);
    EXPECT_TRUE(streams.tempFile.flush());

    ScanResult r;
    // The temporary index holds bare entries, so an idx1 header with their size is put in front
    // for readIndexAt().
    r.entries = readIndexAt(cat({fourcc("idx1"), le32(std::uint32_t(temp->size())), *temp}), 0);
    r.log = window.log;
    r.scanOffset = s.scanOffset;
    r.entryCount = s.entryCount;
    r.videoFrameCount = s.videoFrameCount;
    EXPECT_EQ(r.entries.size(), s.entryCount);
    return r;
}

}  // namespace quorvel::test
