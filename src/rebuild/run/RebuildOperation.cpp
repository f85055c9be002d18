#include "rebuild/run/RebuildOperation.h"

#include <atomic>
#include <optional>
#include <memory>

#include "avi/AviLayout.h"
#include "storage/FileOpen.h"
#include "rebuild/run/CommitStep.h"
#include "rebuild/run/HeadReplacement.h"
#include "rebuild/classic/IndexCommit.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/state/Progress.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/run/RepairRun.h"
#include "rebuild/run/ScanStrategy.h"
#include "rebuild/streams/StreamCatalog.h"
#include "rebuild/state/TempIndex.h"
#include "rebuild/run/UndoBeforeCommit.h"
#include "rebuild/run/WriterWatch.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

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

// The files of one run. The scan and the commit work on `work`: the file
// itself, or the file seen through the overlay of a replaced head.
struct RunFiles {
    std::unique_ptr<Stream> aviFile;
    int fd = -1;  // aviFile's, which holds the lock
    WriterWatch watch;
    std::unique_ptr<HeadReplacement> head;
    std::unique_ptr<TempIndex> temp;

    [[nodiscard]] Stream& work() noexcept { return head ? head->stream() : *aviFile; }
};

// Every way out after the files are open: close them, delete the temporary
// index, report, and give the commands back. The file's descriptor, and with
// it the lock, goes last: no other run starts while the temporary index is there.
RebuildOutcome finish(WindowOperations& window, RunFiles& files, RebuildOutcome outcome, const char* line,
                      std::optional<std::int32_t> progress) {
    files.head.reset();
    (void)files.aviFile->flush();
    // A stop reports before it cleans up; every other ending after.
    const bool lineFirst = outcome == RebuildOutcome::Stopped;
    if (lineFirst && *line) window.addLogLine(line);
    files.temp->remove();
    files.temp.reset();
    files.aviFile.reset();
    if (progress) window.setProgress(*progress);
    if (!lineFirst && *line) window.addLogLine(line);  // LeftAsItIs has added its own
    window.setRebuildEnabled(true);
    window.setStopEnabled(false);
    return outcome;
}

RebuildOutcome earlyFailure(WindowOperations& window, RebuildOutcome outcome, const char* line) {
    window.addLogLine(line);
    window.setRebuildEnabled(true);
    window.setStopEnabled(false);
    return outcome;
}

// Opens the file (locked), lays a replaced head over it and creates the
// temporary index. On a failure the files are closed and its outcome given.
[[nodiscard]] std::optional<RebuildOutcome> openRun(WindowOperations& window, const std::string& fileName,
                                                    const RebuildOptions& options, RunFiles& files,
                                                    RebuildReport* report) {
    OpenResult opened = openRegularFile(fileName, OpenMode::ReadWrite, FileLock::Exclusive);
    if (opened.locked) return earlyFailure(window, RebuildOutcome::FileInUse, kLineFileInUse);
    if (!opened.stream) return earlyFailure(window, RebuildOutcome::CannotOpenFile, kLineWriteProtect);
    files.aviFile = std::move(opened.stream);
    files.fd = opened.fd;
    files.watch = WriterWatch(opened.fd);
    if (!options.newHead.empty()) {
        files.head = HeadReplacement::lay(*files.aviFile, options.newHead);
        if (!files.head) {
            files.aviFile.reset();
            return earlyFailure(window, RebuildOutcome::FileWriteFailed, kLineCannotWriteFile);
        }
    }
    removeLeftoverTempIndexes(fileName);  // under the lock: a killed run's, of this file or another
    TempIndexMade temp = TempIndex::create(fileName);
    if (!temp.ok()) {
        if (report) report->tempStatus = temp.status();
        files.head.reset();
        files.aviFile.reset();
        return earlyFailure(window, RebuildOutcome::CannotCreateTemp, kLineCannotCreateTemp);
    }
    files.temp = std::move(temp).value();
    if (report) report->tempFolder = files.temp->folder();
    return std::nullopt;
}

// The commit and the replaced head, and the undo file's state after them. A
// file that does not end where the commit left it was written meanwhile: its
// undo file stays prepared (it refuses a file that moved on).
[[nodiscard]] RebuildOutcome runCommitOnce(RebuildState& state, RunFiles& files, UndoFile* undo,
                                           std::uint64_t sizeAfter) {
    CommitResult committed = scanStrategy(state).commit(state);
    if (files.head && committed == CommitResult::Done && !files.head->apply()) {
        committed = CommitResult::FileWriteFailed;
    }
    const bool grown = committed == CommitResult::Done && sizeAfter != 0 && !files.watch.endsAt(sizeAfter);
    if (undo && !grown) {
        if (committed == CommitResult::Done) {
            (void)undo->markCommitted(*files.aviFile);  // else it stays prepared, which restores all the same
        } else {
            undo->settleAfterFailure();
        }
    }
    switch (committed) {
        case CommitResult::TempWriteFailed: return RebuildOutcome::TempWriteFailed;
        case CommitResult::FileWriteFailed: return RebuildOutcome::FileWriteFailed;
        case CommitResult::Done: break;
    }
    return grown ? RebuildOutcome::StillWritten : RebuildOutcome::Fixed;
}

// Before the commit's first byte, what it will write and (kept undo) the old
// bytes there in the undo file; then the commit and the replaced head. A
// commit that would change nothing readers use does not run.
[[nodiscard]] RebuildOutcome commitRun(RebuildState& state, RunFiles& files, const std::string& fileName,
                                       const RebuildOptions& options, RebuildReport* report,
                                       WindowOperations& window) {
    if (!files.watch.unchanged()) return RebuildOutcome::StillWritten;
    BeforeCommit before = files.head ? prepareCommit(state, fileName, files.fd, options.keepUndo,
                                                     files.aviFile.get(), files.head->written())
                                     : prepareCommit(state, fileName, files.fd, options.keepUndo);
    if (report) {
        report->written = before.regions;
        report->undoStatus = before.status;
        report->unchanged = before.unchanged;
        if (before.undo) report->undoFile = before.undo->name();
    }
    if (!before.status.ok()) return RebuildOutcome::UndoFailed;
    if (before.unchanged) return files.watch.unchanged() ? RebuildOutcome::Fixed : RebuildOutcome::StillWritten;
    if (before.leftAsItIs) {
        window.addLogLine(*before.leftAsItIs);
        if (report) report->leftAsItIs = *before.leftAsItIs;
        return RebuildOutcome::LeftAsItIs;
    }
    std::unique_ptr<UndoFile> undo = std::move(before.undo);
    // Keeping the undo file takes time: the last look before the first byte.
    if (!files.watch.unchanged()) {
        if (undo) undo->discard();
        return RebuildOutcome::StillWritten;
    }

    return runCommitOnce(state, files, undo.get(), before.sizeAfter);
}

// The log line of each way a run that opened its files ends.
[[nodiscard]] const char* endLine(RebuildOutcome outcome) noexcept {
    switch (outcome) {
        case RebuildOutcome::InvalidFormat: return kLineInvalidFormat;
        case RebuildOutcome::NoMoviList: return kLineNoMoviList;
        case RebuildOutcome::Stopped: return kLineInterrupted;
        case RebuildOutcome::TempWriteFailed: return kLineCannotWriteTemp;
        case RebuildOutcome::FileWriteFailed: return kLineCannotWriteFile;
        case RebuildOutcome::UndoFailed: return kLineCannotCreateTemp;
        case RebuildOutcome::StillWritten: return kLineStillWritten;
        case RebuildOutcome::Fixed: return kLineFixed;
        default: return "";
    }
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

    // The name is read once: the window's may change while the run lets it
    // process its events, and the undo file belongs to the file opened here.
    const std::string fileName = window.fileName();
    RunFiles files;
    if (const std::optional<RebuildOutcome> failed = openRun(window, fileName, options, files, report)) return *failed;
    auto end = [&](RebuildOutcome outcome) {
        std::optional<std::int32_t> progress;
        if (outcome == RebuildOutcome::Stopped) progress = 0;
        if (outcome == RebuildOutcome::Fixed) progress = 100;
        return finish(window, files, outcome, endLine(outcome), progress);
    };

    RebuildState state;
    RebuildOutcome committed = RebuildOutcome::Fixed;
    RepairSteps steps;
    steps.streamTypes = report ? &report->streamTypes : nullptr;
    steps.keepSync = options.keepSync;
    steps.beforeCycle = [&] {
        window.processPendingEvents();
        if (window.stopRequested()) return true;
        window.setProgress(scanStrategy(state).progress(state));
        return false;
    };
    steps.commit = [&](RebuildState& scanned) {
        if (report) {
            if (options.keepSync) report->syncStretches = scanned.sync.stretches;
            report->streams = streamChunks(scanned);
            report->invalid = scanned.invalidStretches;
        }
        committed = commitRun(scanned, files, fileName, options, report, window);
        return CommitResult::Done;
    };
    switch (runRepair(state, files.work(), files.temp->stream(), window, steps)) {
        case RepairEnd::InvalidFormat: return end(RebuildOutcome::InvalidFormat);
        case RepairEnd::NoMoviList: return end(RebuildOutcome::NoMoviList);
        case RepairEnd::Stopped: return end(RebuildOutcome::Stopped);
        case RepairEnd::TempWriteFailed: return end(RebuildOutcome::TempWriteFailed);
        case RepairEnd::FileWriteFailed: return end(RebuildOutcome::FileWriteFailed);
        case RepairEnd::Done: break;
    }
    return end(committed);
}

}  // namespace quorvel::rebuild
