// Several files, or folders, dropped on the window: repaired one after
// another in this window.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <chrono>

#include "inspect/Inspection.h"
#include "inspect/NameTest.h"
#include "rebuild/check/RepairCheck.h"
#include "rebuild/run/RebuildOperation.h"
#include "ui/BatchTally.h"
#include "ui/FlagScope.h"
#include "ui/FormOperations.h"
#include "ui/LostHeaderRepair.h"
#include "ui/Unit1.h"
#include "ui/VerdictCheck.h"
#include "ui/VerdictText.h"

using namespace quorvel;

namespace {

bool namedAvi(const QString& path) { return inspect::passesNameTest(QFile::encodeName(path).toStdString()); }

// A folder's files whose names pass the name test, in name order; not its folders.
void addFolder(const QString& folder, std::vector<std::string>& out) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (namedAvi(e.fileName())) out.push_back(QFile::encodeName(e.absoluteFilePath()).toStdString());
    }
}

}  // namespace

// Collects local files in drop order, with a folder's files in the folder's place. The result is
// empty when the drop is a single file, carries no URLs or holds nothing that passes the name
// test. Duplicates stay: a file dropped along with its folder is listed twice.
std::vector<std::string> TForm1::droppedBatch(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    bool folder = false;
    std::vector<std::string> files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            folder = true;
            addFolder(info.absoluteFilePath(), files);
        } else if (info.isFile() && namedAvi(info.fileName())) {
            files.push_back(QFile::encodeName(info.absoluteFilePath()).toStdString());
        }
    }
    // Counts the dropped URLs, not the files kept: one folder holding a single recording is a
    // batch, and so is one recording beside a web link.
    if (urls.size() < 2 && !folder) return {};  // one file goes into fname
    return files;
}

// Hands the files to repairInBatch() in turn and tallies what it returns, until the list or a stop
// ends the loop. rebuildRunning_ is both tested on entry and held during the run, so a call made
// while events are being processed returns at once instead of starting a second batch.
void TForm1::repairFiles(const std::vector<std::string>& files) {
    if (rebuildRunning_ || files.empty()) return;
    verdictCheck_->cancel();
    const bool rebuildWasEnabled = rebuild->isEnabled();
    ui::BatchTally tally;
    tally.files = files.size();
    try {
        // Lives inside the try block, so rebuildRunning_ is false again before afterRebuild() is
        // called, after an error too.
        FlagScope running(rebuildRunning_);
        undobutton->setEnabled(false);
        // Cleared once for the batch and not per file, so a stop asked for during one file still
        // counts afterwards.
        stopRequested = false;
        for (std::size_t i = 0; i < files.size() && !tally.stopped; ++i) {
            FlatMemo1->addUtf8Line("File " + std::to_string(i + 1) + " of " + std::to_string(files.size()) + ": " +
                                   files[i]);
            switch (repairInBatch(files[i])) {
                case BatchStep::Repaired: ++tally.repaired; break;
                case BatchStep::Healthy: ++tally.healthy; break;
                case BatchStep::NotRepaired: ++tally.notRepaired; break;
                case BatchStep::Skipped: ++tally.skipped; break;
                case BatchStep::Stopped: tally.stopped = true; break;
            }
        }
        FlatMemo1->addUtf8Line(ui::batchTallyText(tally));
    } catch (...) {
        stopbutton->setEnabled(false);
        afterRebuild();
        throw;
    }
    stopbutton->setEnabled(false);
    // repairInBatch() disables this button for each file it checks, so the state from before the
    // batch is put back.
    rebuild->setEnabled(rebuildWasEnabled);
    inspectionPending_ = true;  // the named file may have been one of them
    afterRebuild();
}

// Inspects, checks and then repairs, returning at the first stage that settles the file. Skipped
// and healthy files, and those stopped during the check, never get as far as runOn().
TForm1::BatchStep TForm1::repairInBatch(const std::string& file) {
    const inspect::InspectionResult before = inspect::inspectFile(file);
    if (!before.videoFound()) {
        // A lost header takes the user's answers (formats, a reference): one file at a time.
        const bool lost = before.outcome != inspect::InspectionOutcome::CannotOpen && ui::findLostHeader(file);
        FlatMemo1->addUtf8Line(lost ? "header lost: left alone; name it in the window to rebuild its header"
                                    : std::string(ui::kVerdictNotAvi) + ": left alone");
        return BatchStep::Skipped;
    }
    // The check lets the window's events through, so that "Stop" reaches it.
    rebuild->setEnabled(false);
    stopbutton->setEnabled(true);
    auto lastPump = std::chrono::steady_clock::time_point{};
    const rebuild::CheckReport check = rebuild::checkFile(file, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPump >= FormOperations::kPumpInterval) {
            QCoreApplication::processEvents();
            // Read again after the events are handled, so the time they took does not count
            // towards the next interval.
            lastPump = std::chrono::steady_clock::now();
        }
        return stopRequested;
    }, [this](std::int32_t percent) { jd->SetProgress(percent); }, false);
    // stopRequested is tested as well, so a stop ends the batch before the repair even if the
    // check still reached another verdict.
    if (check.verdict == rebuild::CheckVerdict::Stopped || stopRequested) {
        FlatMemo1->addLine(QStringLiteral("Stopped: the file is left as it was"));
        return BatchStep::Stopped;
    }
    if (check.verdict == rebuild::CheckVerdict::Healthy) {
        FlatMemo1->addLine(QStringLiteral("healthy: left alone"));
        return BatchStep::Healthy;
    }
    checkedPath_ = file;
    // Reset first, so that a report without a TotalFrames entry does not leave the previous file's
    // number standing.
    framesRecorded_.reset();
    for (const rebuild::CountComparison& c : check.counts) {
        if (c.kind == rebuild::CountField::TotalFrames) framesRecorded_ = c.recorded;
    }
    rebuild::RebuildReport report;
    const rebuild::RebuildOutcome outcome = runOn(file, rebuild::RebuildOptions{}, report);
    if (outcome == rebuild::RebuildOutcome::Stopped) return BatchStep::Stopped;
    if (outcome != rebuild::RebuildOutcome::Fixed) {
        if (outcome == rebuild::RebuildOutcome::UndoFailed && !report.undoStatus.ok()) {
            FlatMemo1->addUtf8Line(report.undoStatus.message());
        }
        return BatchStep::NotRepaired;
    }
    addSummary(file, report, before.lengthText, false);
    return BatchStep::Repaired;
}
