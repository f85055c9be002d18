#include "rebuild/run/ScanStrategy.h"

#include "storage/FilePosition.h"
#include "avi/Idx1Reads.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/odml/LayoutDetection.h"
#include "rebuild/odml/OdmlCommit.h"
#include "rebuild/odml/SegmentScan.h"
#include "rebuild/odml/WriterIndexReads.h"
#include "rebuild/state/Progress.h"

namespace quorvel::rebuild {

namespace {

class SegmentScanStrategy final : public ScanStrategy {
public:
    void begin(RebuildState& s) const override {
        beginSegmentScan(s);
        expectWriterIndexReads(*s.aviFile, s.odml.headers);
    }
    void cycle(RebuildState& s, WindowOperations& window) const override { segmentScanCycle(s, window); }
    bool over(RebuildState& s) const override { return segmentScanIsOver(s); }
    std::int32_t progress(const RebuildState& s) const noexcept override { return segmentScanProgress(s); }
    CommitResult commit(RebuildState& s) const override { return commitOdml(s); }
};

const SegmentScanStrategy kSegmentScan;

// The one place the layout changes: a classic scan that found a segment
// header behind the first movi list starts again from that list as a segment
// scan. What it counted is counted again; the log lines it added for the
// invalid data in front of where it got are not added twice. The segment
// header found there is the one no chunk of the segment scan may run across.
void switchToSegmentScan(RebuildState& s, std::uint64_t segmentHeader) {
    const std::uint64_t reported = storage::filePosition(s.moviStart, s.scanOffset);
    s.layout = FileLayout::OpenDml;
    s.untrustedChunkOffset.reset();
    s.invalidStretches = {};
    s.sync.gaps.clear();
    s.sync.openGap.reset();
    beginSegmentScan(s, segmentHeader);
    expectWriterIndexReads(*s.aviFile, s.odml.headers);
    s.odml.reportedUntil = reported;
}

class MoviScanStrategy final : public ScanStrategy {
public:
    // The old index tells the storage where the chunks lie, ahead of the scan.
    void begin(RebuildState& s) const override {
        if (s.recordedIndexPos) s.aviFile->expectReads(avi::idx1Reads(*s.recordedIndexPos, s.moviStart));
    }

    void cycle(RebuildState& s, WindowOperations& window) const override {
        scanCycle(s, window);
        if (!s.stdIndexOffset) return;
        const std::uint32_t at = *s.stdIndexOffset;
        s.stdIndexOffset.reset();
        if (const auto header = segmentBehindIndexes(*s.aviFile, storage::filePosition(s.moviStart, at))) {
            switchToSegmentScan(s, *header);
        }
    }

    // A classic scan behind which a segment header follows goes on as a
    // segment scan: not over then.
    bool over(RebuildState& s) const override {
        if (!scanIsOver(s)) return false;
        const auto header = segmentFollows(*s.aviFile, storage::filePosition(s.moviStart, s.scanOffset));
        if (!header) return true;
        switchToSegmentScan(s, *header);
        return false;
    }

    std::int32_t progress(const RebuildState& s) const noexcept override {
        return scanProgress(s.scanOffset, s.recordedMoviSize);
    }

    CommitResult commit(RebuildState& s) const override { return commitIndex(s); }
};

const MoviScanStrategy kMoviScan;

}  // namespace

const ScanStrategy& scanStrategy(const RebuildState& state) noexcept {
    if (state.layout == FileLayout::OpenDml) return kSegmentScan;
    return kMoviScan;
}

void chooseScanStrategy(RebuildState& state) {
    state.layout = detectLayout(*state.aviFile);
    scanStrategy(state).begin(state);
}

}  // namespace quorvel::rebuild
