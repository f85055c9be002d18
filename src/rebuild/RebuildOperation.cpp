/*
 * Runs a rebuild as one sequence: open the AVI file for writing, create the temporary index, find
 * the movi list, scan in cycles, commit. RebuildState only points at the two streams, which the
 * unique_ptrs in runRebuild own, so the state must not be used once finish has reset them. The
 * window is served between scan cycles and can stop the run there. Failures before both files are
 * open go through earlyFailure, the later endings through finish.
 */
#include "rebuild/RebuildOperation.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "avi/AviLayout.h"
#include "avi/FileOpen.h"
#include "rebuild/IndexCommit.h"
#include "rebuild/LogLines.h"
#include "rebuild/MoviScan.h"
#include "rebuild/MoviSearch.h"
#include "rebuild/Progress.h"
#include "rebuild/RebuildState.h"
#include "rebuild/RepairDispatch.h"
#include "rebuild/StreamCatalog.h"
#include "rebuild/TempIndex.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

std::atomic<bool> runUnderWay{false};

// exchange sets the flag and returns its old value in one atomic step, so of two calls at once
// just one gets to own the run. The destructor clears the flag for the owner alone; a refused call
// would otherwise release the run that is still going.
class RunGuard {
public:
    RunGuard() : owns_(!runUnderWay.exchange(true)) {}
    ~RunGuard() {
        if (owns_) runUnderWay = false;
    }
    [[nodiscard]] bool owns() const noexcept { return owns_; }

private:
    bool owns_;
};

// The eight bytes cover the form type "AVI " and the id of the first chunk, which must be a LIST.
[[nodiscard]] bool hasAviListForm(Stream& file) {
    char head[8] = {};
    file.seek(kFormTypeOffset);
    file.read(head, sizeof head);
    return !file.eof() && std::memcmp(head, "AVI LIST", 8) == 0;
}

// Every way out after the files are open: close them, delete the temporary
// index, report, and give the commands back.
RebuildOutcome finish(WindowOperations& window, std::unique_ptr<Stream>& aviFile, std::unique_ptr<TempIndex>& temp,
                      RebuildOutcome outcome, const char* line, std::optional<std::int32_t> progress) {
    aviFile.reset();
    // A stop reports before it cleans up; every other ending after.
    const bool lineFirst = outcome == RebuildOutcome::Stopped;
    if (lineFirst) window.addLogLine(line);
    temp->remove();
    temp.reset();
    // Without a value the progress stays where the scan left it.
    if (progress) window.setProgress(*progress);
    if (!lineFirst) window.addLogLine(line);
    window.setRebuildEnabled(true);
    window.setStopEnabled(false);
    return outcome;
}

}  // namespace

RebuildOutcome runRebuild(WindowOperations& window) {
    RunGuard guard;
    if (!guard.owns()) return RebuildOutcome::AlreadyRunning;

    // An old stop request is dropped before the stop command is enabled, or it would end this run
    // in its first cycle.
    window.clearStopRequested();
    window.setRebuildEnabled(false);
    window.setStopEnabled(true);
    auto earlyFailure = [&](RebuildOutcome outcome, const char* line) {
        window.addLogLine(line);
        window.setRebuildEnabled(true);
        window.setStopEnabled(false);
        return outcome;
    };

    OpenResult opened = openRegularFile(window.fileName(), OpenMode::ReadWrite);
    if (!opened.stream) return earlyFailure(RebuildOutcome::CannotOpenFile, kLineWriteProtect);
    std::unique_ptr<Stream> aviFile = std::move(opened.stream);

    std::unique_ptr<TempIndex> temp = TempIndex::create(TempIndexFile::kName);
    if (!temp) {
        aviFile.reset();
        return earlyFailure(RebuildOutcome::CannotCreateTemp, kLineCannotCreateTemp);
    }

    if (!hasAviListForm(*aviFile)) {
        return finish(window, aviFile, temp, RebuildOutcome::InvalidFormat, kLineInvalidFormat, std::nullopt);
    }
    window.addLogLine(kLineBegin);

    RebuildState state;
    state.aviFile = aviFile.get();
    state.tempFile = &temp->stream();
    state.scanBuffer.resize(kScanBufferSize);

    // Each stream's keyframe rule comes from its header, read before the scan.
    state.streams = readStreamCatalog(*aviFile);

    if (!findMoviList(state)) {
        return finish(window, aviFile, temp, RebuildOutcome::NoMoviList, kLineNoMoviList, std::nullopt);
    }

    std::uint8_t header[8];
    std::memcpy(header, "idx1", 4);
    // The recorded movi size only fills the field for now; commitIndex writes the index size over
    // it.
    storeLE32(header + 4, state.recordedMoviSize);
    state.tempFile->seek(0);
    // The failure is only noted here; the loop reports it after its first scan cycle, unless a
    // stop comes first.
    if (!state.tempFile->write(header, sizeof header)) state.tempWriteFailed = true;

    // Offset 0 is the "movi" type itself, so the first chunk lies at 4.
    state.scanOffset = 4;
    state.entryCount = 0;
    state.videoFrameCount = 0;
    beginRepairScan(state);

    for (;;) {
        window.processPendingEvents();
        if (window.stopRequested()) {
            return finish(window, aviFile, temp, RebuildOutcome::Stopped, kLineInterrupted, 0);
        }
        window.setProgress(repairProgress(state));
        repairScanCycle(state, window);
        // Tested ahead of the end of the scan, so that an index with a failed write is not
        // committed even if this cycle was the last.
        if (state.tempWriteFailed) {
            return finish(window, aviFile, temp, RebuildOutcome::TempWriteFailed, kLineCannotWriteTemp,
                          std::nullopt);
        }
        if (repairScanIsOver(state)) break;
    }

    // The window is not asked for a stop from here on, so a commit once begun runs to its own end.
    const CommitResult committed = commitRepair(state);
    switch (committed) {
        case CommitResult::TempWriteFailed:
            return finish(window, aviFile, temp, RebuildOutcome::TempWriteFailed, kLineCannotWriteTemp,
                          std::nullopt);
        case CommitResult::FileWriteFailed:
            return finish(window, aviFile, temp, RebuildOutcome::FileWriteFailed, kLineCannotWriteFile,
                          std::nullopt);
        case CommitResult::Done:
            break;
    }
    return finish(window, aviFile, temp, RebuildOutcome::Fixed, kLineFixed, 100);
}

}  // namespace quorvel::rebuild
