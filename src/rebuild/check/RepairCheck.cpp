/*
 * Turns a run of the repair into a CheckReport without changing the file. checkFile opens the
 * inputs, then hands runRepair two callbacks that fill the report: one before each scan cycle, one
 * in place of the commit. The second calls judge, which previews the commit and copies the
 * comparison into the report. Once runRepair returns, its end decides the status, and only a run
 * that ended Done with no failure noted gets its changes put into words and a verdict of Healthy
 * or NeedsRepair.
 */
#include "rebuild/check/RepairCheck.h"

#include <memory>

#include "avi/StreamReads.h"
#include "storage/FileBackend.h"
#include "storage/FileOpen.h"
#include "storage/UnnamedFile.h"
#include "rebuild/state/CollectingWindow.h"
#include "rebuild/run/CommitStep.h"
#include "rebuild/run/OwnWritesRecheck.h"
#include "rebuild/run/ReaderChanges.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/odml/SuperIndexSurvey.h"
#include "rebuild/run/RepairRun.h"
#include "rebuild/run/ScanStrategy.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

// The words of every change found, for the report's `changes`.
void nameChanges(CheckReport& r) {
    // Needs `found` and `counts` in place already, since the text of a differing count is looked
    // up in `counts`.
    r.changes.clear();
    for (const CheckChange& c : r.found) r.changes.push_back(changeText(c, r.counts));
}

// The movi lists of an OpenDML file (the report holds the first one already).
void odmlSegments(Stream& aviFile, const RebuildState& state, CheckReport& r) {
    r.layout = FileLayout::OpenDml;
    // The first scan cycle already recorded the first movi list; without the clear it would appear
    // twice.
    r.segments.clear();
    for (const OdmlSegment& seg : state.odml.segments) {
        std::uint32_t moviSize = 0;
        // The list's size field is the four bytes in front of its type: with "movi" at offset
        // 1008, the size is read at 1004.
        aviFile.seek(seg.moviListType - 4);
        readSize(aviFile, moviSize);
        r.segments.push_back({seg.moviListType, moviSize});
    }
}

// What the check reports of a scanned file: the commit run over an overlay,
// and what it would change, judged as a repair judges it.
[[nodiscard]] CommitResult judge(Stream& aviFile, RebuildState& state, CheckReport& r) {
    // Filled before the preview, so the report keeps the scan's results even when the preview
    // fails below.
    r.streams = streamChunks(state);
    r.invalid = state.invalidStretches;
    const bool odml = state.layout == FileLayout::OpenDml;
    if (odml) odmlSegments(aviFile, state, r);

    const std::unique_ptr<CommitPreview> preview = CommitPreview::run(state);
    if (preview->result() != CommitResult::Done) return preview->result();
    // As the repair: a result readers read as the file leaves it alone,
    // whatever its walks would make of it.
    ReaderChanges changes = readerChanges(aviFile, *preview, state);
    if (!changes.found.empty()) {
        // Asked only when something would change. The reason goes into the status while the result
        // stays Done, so checkFile has to look at the status again after runRepair.
        if (std::optional<std::string> why = ownWritesMisread(state, *preview)) {
            r.status = Status::failure(*why);
            return CommitResult::Done;
        }
    }
    r.regions = preview->overlay().extents();
    r.index = changes.index;
    r.counts = std::move(changes.counts);
    r.found = std::move(changes.found);
    r.bytesDiffering = changes.bytesDiffering;
    r.sizeBefore = changes.sizeBefore;
    r.sizeAfter = changes.sizeAfter;
    if (odml) r.superIndexes = superIndexEntries(preview->after());
    return CommitResult::Done;
}

}  // namespace

// For most kinds that use it, `count` is a quantity; for CountDiffers it is an index into
// `counts`, so both arguments must come from the same comparison.
std::string changeText(const CheckChange& change, const std::vector<CountComparison>& counts) {
    const std::string n = std::to_string(change.count);
    switch (change.kind) {
        case CheckChangeKind::IndexMissing: return "the index is missing: readers cannot seek";
        case CheckChangeKind::IndexIncomplete: return "the index is incomplete: it reaches past the end of the file";
        case CheckChangeKind::ChunksWithoutEntry: return n + " chunks have no index entry at their place with their size";
        case CheckChangeKind::EntriesDiffer: return n + " index entries differ from their chunks (id, size or keyframe bit)";
        case CheckChangeKind::EntriesPointNowhere: return n + " index entries point at no chunk";
        case CheckChangeKind::IndexNotFlagged:
            return "the main header does not flag the index (AVIF_HASINDEX): readers ignore it";
        case CheckChangeKind::CountDiffers: {
            // With three entries in `counts`, a `count` of 2 picks the last one, and 3 falls back
            // to this general text.
            if (change.count >= counts.size()) return "a header count differs";
            const CountComparison& c = counts[change.count];
            if (c.kind == CountField::Placeholder) {
                return c.field + " is " + std::to_string(c.recorded) + ", a writer's placeholder; the repair writes " +
                       std::to_string(c.found);
            }
            return c.field + " is " + std::to_string(c.recorded) + ", the file holds " + std::to_string(c.found);
        }
        case CheckChangeKind::OdmlIndexesDiffer: return "the OpenDML indexes, segment sizes or counts differ from the chunks";
        case CheckChangeKind::SyncFilled: return "lost stretches are filled and wrong chunk sizes written back to keep audio and video in sync";
    }
    return "";
}

CheckReport checkFile(const std::string& path, const std::function<bool()>& stopRequested,
                      const std::function<void(std::int32_t)>& progress, bool keepLog, bool keepSync) {
    // The verdict starts as CannotRepair, so the early failure returns below set only the status.
    CheckReport r;
    CollectingWindow window(r.log, keepLog);
    // Shared: checks run side by side; a repair or an undo refuses meanwhile.
    OpenResult opened = openRegularFile(path, OpenMode::ReadOnly, FileLock::Shared);
    if (!opened.stream) {
        r.status = Status::failure(opened.locked ? kLineFileInUse : kLineWriteProtect);
        return r;
    }
    Stream& aviFile = *opened.stream;
    const int tempFd = openUnnamedFile();
    if (tempFd < 0) {
        r.status = Status::failure(kLineCannotCreateTemp);
        return r;
    }
    Stream tempFile(std::make_unique<FileBackend>(tempFd));

    RebuildState state;
    RepairSteps steps;
    steps.streamTypes = &r.streamTypes;
    bool started = false;
    // Returning true asks for the stop. The first segment is noted before that test, so a check
    // stopped at its first cycle still reports it; `started` keeps later cycles from adding it
    // again.
    steps.beforeCycle = [&] {
        if (!started) r.segments.push_back({state.moviStart, state.recordedMoviSize});
        started = true;
        if (stopRequested && stopRequested()) return true;
        if (progress) progress(scanStrategy(state).progress(state));
        return false;
    };
    // In place of the commit: the commit over an overlay, and the report of what it would change.
    steps.keepSync = keepSync;
    steps.commit = [&](RebuildState& scanned) {
        // Copied before judge runs, so it is there even if judge fails. Without keepSync it stays
        // unset, which differs from an empty list of stretches.
        if (keepSync) r.syncStretches = scanned.sync.stretches;
        return judge(aviFile, scanned, r);
    };
    // Each end other than Done returns here with a failure status; only Stopped also changes the
    // verdict.
    switch (runRepair(state, aviFile, tempFile, window, steps)) {
        case RepairEnd::InvalidFormat: r.status = Status::failure(kLineInvalidFormat); return r;
        case RepairEnd::NoMoviList: r.status = Status::failure(kLineNoMoviList); return r;
        case RepairEnd::Stopped:
            r.verdict = CheckVerdict::Stopped;
            r.status = Status::failure(kLineInterrupted);
            return r;
        case RepairEnd::TempWriteFailed: r.status = Status::failure(kLineCannotWriteTemp); return r;
        case RepairEnd::FileWriteFailed: r.status = Status::failure(kLineCannotWriteFile); return r;
        case RepairEnd::Done: break;
    }
    if (!r.status.ok()) return r;  // the repair would leave the file as it is, for that reason
    nameChanges(r);
    // `found` alone decides: a file can be Healthy although `regions` lists extents the commit
    // would write.
    r.verdict = r.found.empty() ? CheckVerdict::Healthy : CheckVerdict::NeedsRepair;
    return r;
}

}  // namespace quorvel::rebuild
