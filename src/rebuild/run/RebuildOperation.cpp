#include "rebuild/run/RebuildOperation.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "avi/AviLayout.h"
#include "avi/FileOpen.h"
#include "rebuild/run/CommitStep.h"
#include "rebuild/run/HeadReplacement.h"
#include "rebuild/classic/IndexCommit.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/state/Progress.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/run/RepairDispatch.h"
#include "rebuild/run/ScanStart.h"
#include "rebuild/streams/StreamCatalog.h"
#include "rebuild/state/TempIndex.h"
#include "rebuild/run/UndoBeforeCommit.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

std::atomic<bool> runUnderWay{false};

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
    if (progress) window.setProgress(*progress);
    if (!lineFirst) window.addLogLine(line);
    window.setRebuildEnabled(true);
    window.setStopEnabled(false);
    return outcome;
}

}  // namespace

std::vector<RebuildReport::StreamChunks> streamChunks(const RebuildState& state) {
    std::vector<RebuildReport::StreamChunks> out;
    for (std::size_t n = 0; n < kMaxStreams; ++n) {
        const StreamTally& t = state.tallies[n];
        if (n < state.streams.count() || t.chunks > 0) out.push_back({n, t.chunks, t.bytes});
    }
    return out;
}

RebuildOutcome runRebuild(WindowOperations& window, const RebuildOptions& options, RebuildReport* report) {
    RunGuard guard;
    if (!guard.owns()) return RebuildOutcome::AlreadyRunning;

    window.clearStopRequested();
    window.setRebuildEnabled(false);
    window.setStopEnabled(true);
    auto earlyFailure = [&](RebuildOutcome outcome, const char* line) {
        window.addLogLine(line);
        window.setRebuildEnabled(true);
        window.setStopEnabled(false);
        return outcome;
    };

    // The name is read once: the window's may change while the run lets it
    // process its events, and the undo file belongs to the file opened here.
    const std::string fileName = window.fileName();
    OpenResult opened = openRegularFile(fileName, OpenMode::ReadWrite, FileLock::Exclusive);
    if (opened.locked) return earlyFailure(RebuildOutcome::FileInUse, kLineFileInUse);
    if (!opened.stream) return earlyFailure(RebuildOutcome::CannotOpenFile, kLineWriteProtect);
    std::unique_ptr<Stream> aviFile = std::move(opened.stream);
    std::unique_ptr<HeadReplacement> head;
    if (!options.newHead.empty()) {
        head = HeadReplacement::lay(*aviFile, options.newHead);
        if (!head) {
            aviFile.reset();
            return earlyFailure(RebuildOutcome::FileWriteFailed, kLineCannotWriteFile);
        }
    }
    Stream& work = head ? head->stream() : *aviFile;

    std::unique_ptr<TempIndex> temp = TempIndex::create(TempIndexFile::kName);
    if (!temp) {
        aviFile.reset();
        return earlyFailure(RebuildOutcome::CannotCreateTemp, kLineCannotCreateTemp);
    }

    if (!hasAviListForm(work)) {
        return finish(window, aviFile, temp, RebuildOutcome::InvalidFormat, kLineInvalidFormat, std::nullopt);
    }
    window.addLogLine(kLineBegin);

    RebuildState state;
    state.aviFile = &work;
    state.tempFile = &temp->stream();
    state.scanBuffer.resize(kScanBufferSize);

    // Each stream's keyframe rule comes from its header, read before the scan.
    state.streams = readStreamCatalog(work);
    if (report) report->streamTypes = readStreamTypes(work);

    // A header that could not be written is reported after the first cycle,
    // as a failed entry is.
    if (startScan(state) == ScanStart::NoMoviList) {
        return finish(window, aviFile, temp, RebuildOutcome::NoMoviList, kLineNoMoviList, std::nullopt);
    }
    beginRepairScan(state);

    for (;;) {
        window.processPendingEvents();
        if (window.stopRequested()) {
            return finish(window, aviFile, temp, RebuildOutcome::Stopped, kLineInterrupted, 0);
        }
        window.setProgress(repairProgress(state));
        repairScanCycle(state, window);
        if (state.tempWriteFailed) {
            return finish(window, aviFile, temp, RebuildOutcome::TempWriteFailed, kLineCannotWriteTemp,
                          std::nullopt);
        }
        if (repairScanIsOver(state)) break;
    }
    if (report) {
        report->streams = streamChunks(state);
        report->invalid = state.invalidStretches;
    }

    // Before the commit's first byte: what it will write, and the old bytes
    // there in the undo file.
    std::unique_ptr<UndoFile> undo;
    if (options.keepUndo || report) {
        BeforeCommit before = head ? prepareCommit(state, fileName, options.keepUndo, aviFile.get(), head->written())
                                   : prepareCommit(state, fileName, options.keepUndo);
        if (report) {
            report->written = before.regions;
            report->undoError = before.error;
            if (before.undo) report->undoFile = before.undo->name();
        }
        if (before.failed) {
            return finish(window, aviFile, temp, RebuildOutcome::UndoFailed, kLineCannotCreateTemp, std::nullopt);
        }
        undo = std::move(before.undo);
    }

    CommitResult committed = runCommit(state);
    if (head && committed == CommitResult::Done && !head->apply()) committed = CommitResult::FileWriteFailed;
    if (undo) {
        if (committed == CommitResult::Done) {
            (void)undo->markCommitted(*aviFile);  // else it stays prepared, which restores all the same
        } else {
            undo->settleAfterFailure();
        }
        undo.reset();
    }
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
