#include "rebuild/run/RepairDispatch.h"

#include "avi/FilePosition.h"
#include "rebuild/odml/LayoutDetection.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/odml/OdmlCommit.h"
#include "rebuild/state/Progress.h"
#include "rebuild/odml/SegmentScan.h"

namespace quorvel::rebuild {

namespace {

// A classic scan that found a segment header behind the first movi list
// starts again from that list as a segment scan. What it counted is counted
// again; the log lines it added for the invalid data in front of where it got
// are not added twice.
void restartAsSegmentScan(RebuildState& s, std::uint64_t segmentHeader) {
    const std::uint64_t reported = avi::filePosition(s.moviStart, s.scanOffset);
    s.layout = FileLayout::OpenDml;
    s.untrustedChunkOffset.reset();
    s.invalidStretches = {};
    beginSegmentScan(s, segmentHeader);
    s.odml.reportedUntil = reported;
}

}  // namespace

void beginRepairScan(RebuildState& s) {
    s.layout = detectLayout(*s.aviFile);
    if (s.layout == FileLayout::OpenDml) beginSegmentScan(s);
}

void repairScanCycle(RebuildState& s, WindowOperations& window) {
    if (s.layout == FileLayout::OpenDml) {
        segmentScanCycle(s, window);
        return;
    }
    scanCycle(s, window);
    if (!s.stdIndexOffset) return;
    const std::uint32_t at = *s.stdIndexOffset;
    s.stdIndexOffset.reset();
    if (const auto header = segmentBehindIndexes(*s.aviFile, avi::filePosition(s.moviStart, at))) {
        restartAsSegmentScan(s, *header);
    }
}

bool repairScanIsOver(RebuildState& s) {
    if (s.layout == FileLayout::OpenDml) return segmentScanIsOver(s);
    if (!scanIsOver(s)) return false;
    const auto header = segmentFollows(*s.aviFile, avi::filePosition(s.moviStart, s.scanOffset));
    if (!header) return true;
    restartAsSegmentScan(s, *header);
    return false;
}

std::int32_t repairProgress(const RebuildState& s) noexcept {
    if (s.layout == FileLayout::OpenDml) return segmentScanProgress(s);
    return scanProgress(s.scanOffset, s.recordedMoviSize);
}

CommitResult commitRepair(RebuildState& s) {
    return s.layout == FileLayout::OpenDml ? commitOdml(s) : commitIndex(s);
}

}  // namespace quorvel::rebuild
