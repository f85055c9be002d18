// The window's runs beyond "Fixed" on the named file: the run itself, the
// line that sums it up, the ways out when it cannot be done in place, and
// the header source for a recording whose header is lost.

#include <QFile>

#include <sys/stat.h>

#include "storage/FileOpen.h"
#include "inspect/Inspection.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/run/RepairSummary.h"
#include "ui/FlagScope.h"
#include "ui/FormOperations.h"
#include "ui/RepairSummaryText.h"
#include "ui/Unit1.h"
#include "ui/VerdictCheck.h"

using namespace quorvel;

// Runs one rebuild on target with the window locked for it. The locals give back what they took on
// every way out, an exception included, and in reverse order: the button first, then the flag.
// Undo is not turned on again here.
rebuild::RebuildOutcome TForm1::runOn(const std::string& target, const rebuild::RebuildOptions& options,
                                      rebuild::RebuildReport& report) {
    // Only the outermost run takes the flag; a scope of the file's own would end with that file
    // while the batch goes on.
    const bool nested = rebuildRunning_;  // a batch holds the flag for all its files
    std::optional<FlagScope> running;
    if (!nested) running.emplace(rebuildRunning_);
    undobutton->setEnabled(false);
    // Not offered while a run is under way; as it was afterwards.
    const bool saveAsOffered = saveasbutton->isEnabled();
    saveasbutton->setEnabled(false);
    struct Restore {
        TFlatButton* button;
        bool enabled;
        ~Restore() { button->setEnabled(enabled); }
    } restore{saveasbutton, saveAsOffered};
    FormOperations operations(*this, target);
    return rebuild::runRebuild(operations, options, &report);
}

void TForm1::addSummary(const std::string& target, const rebuild::RebuildReport& report,
                        const std::string& lengthBefore, bool headerRebuilt) {
    struct stat st {};
    // A name in the report is not enough: Undo is promised only if something exists under it now.
    // lstat looks at the name itself and does not follow a symbolic link.
    const bool undoKept = !report.undoFile.empty() && ::lstat(report.undoFile.c_str(), &st) == 0;
    // The new length comes from inspecting the file after the run. framesRecorded_ belongs to
    // checkedPath_, so for another target no earlier frame count is given and the summary leaves
    // out its "(was ...)".
    ui::RepairSummaryInput in{report, lengthBefore, inspect::inspectFile(target).lengthText,
                              target == checkedPath_ ? framesRecorded_ : std::nullopt, headerRebuilt, undoKept};
    FlatMemo1->addUtf8Line(ui::repairSummaryText(in));
}

void TForm1::explainFailure(rebuild::RebuildOutcome outcome, const rebuild::RebuildReport& report) {
    using rebuild::RebuildOutcome;
    // Its log line says only that the undo file could not be kept; why, and
    // what to do about it, follows.
    if (outcome == RebuildOutcome::UndoFailed && !report.undoStatus.ok()) {
        FlatMemo1->addUtf8Line(report.undoStatus.message());
    }
    // Found out by opening the file for reading; the && keeps that attempt to the one outcome it
    // explains.
    if (outcome == RebuildOutcome::CannotOpenFile && storage::openRegularFile(namedFile(), storage::OpenMode::ReadOnly).stream) {
        FlatMemo1->addLine(QStringLiteral("The file can be read but not written here: "
                                          "Save as... writes the repaired recording to a new file"));
    }
    // The cause and the next step, where the line alone does not say them.
    switch (outcome) {
        case RebuildOutcome::CannotCreateTemp:
            FlatMemo1->addUtf8Line(report.tempStatus.ok() ? rebuild::failureAdvice(outcome, report)
                                                          : report.tempStatus.message());
            break;
        case RebuildOutcome::InvalidFormat:
        case RebuildOutcome::NoMoviList:
        case RebuildOutcome::TempWriteFailed:
        case RebuildOutcome::FileWriteFailed: FlatMemo1->addUtf8Line(rebuild::failureAdvice(outcome, report)); break;
        default: break;
    }
}

// Fills source with what the header needs beyond the data, and leaves it as it came when the data
// is enough. False means the user gave up, which is already logged. The caller makes sure
// lostHeader_ is set.
bool TForm1::askHeaderSource(header::HeaderSource& source) {
    const ui::LostHeaderFinding& found = *lostHeader_;
    if (found.dataIsEnough || found.noRoom) return true;
    // A missing frame rate or PCM format is asked for first. The answer Reference does not return
    // from this block but falls through to the file dialog, where needReference starts at once.
    if (!found.needReference) {
        const ui::MissingFormatAnswer answer = missingFormatDialog(found.needFrameRate, found.needPcm);
        if (answer.choice == ui::MissingFormatAnswer::Choice::Cancel) {
            FlatMemo1->addLine(QStringLiteral("Nothing given: the file is unchanged"));
            return false;
        }
        if (answer.choice == ui::MissingFormatAnswer::Choice::Formats) {
            source.data = answer.options;
            return true;
        }
    }
    FlatMemo1->addLine(QStringLiteral("Choose a recording of the same camera and settings"));
    if (!OpenDialog1->Execute(kReferenceTitle)) {
        FlatMemo1->addLine(QStringLiteral("No recording chosen: the file is unchanged"));
        return false;
    }
    source.referencePath = QFile::encodeName(OpenDialog1->FileName()).toStdString();
    return true;
}

// Writes source to target, with a new header in front if the lost-header finding is about this
// very file. Each false return has its line in the log already, so the caller just stops.
bool TForm1::writeCopy(const std::string& source, const std::string& target) {
    storage::OpenResult opened = storage::openRegularFile(source, storage::OpenMode::ReadOnly);
    if (!opened.stream) {
        FlatMemo1->addUtf8Line("Cannot read " + source + ": nothing was saved");
        return false;
    }
    Status copied;
    if (lostHeader_ && lostHeader_->path == source) {
        header::HeaderSource from;
        if (!askHeaderSource(from)) return false;
        const header::HeadPlan plan = ui::planLostHeaderRepair(source, from);
        // NoRoom is as good as Ready here: room is short only in front of the data in place, and
        // the copy is a new file.
        if (plan.outcome != header::HeadPlanOutcome::Ready && plan.outcome != header::HeadPlanOutcome::NoRoom) {
            FlatMemo1->addUtf8Line("The header cannot be rebuilt: " + plan.status.message());
            return false;
        }
        copied = header::writeWithNewHead(*opened.stream, plan, target);
    } else {
        // No head and a tail from offset 0: the bytes go over as they are, and the repair follows
        // on the copy.
        copied = header::writeHeadAndTail(*opened.stream, {}, 0, target);
    }
    if (!copied.ok()) {
        FlatMemo1->addUtf8Line("Nothing was saved: " + copied.message());
        return false;
    }
    return true;
}

void TForm1::saveasbuttonClick(QObject*) {
    if (rebuildRunning_) return;
    verdictCheck_->cancel();
    const std::string source = namedFile();
    const std::optional<QString> chosen = saveAsDialog();
    if (!chosen) return;
    const std::string target = QFile::encodeName(*chosen).toStdString();
    // Noted before the run, which lets events through; the summary has to tell how this copy was
    // written.
    const bool lostHeader = lostHeader_ && lostHeader_->path == source;
    if (!writeCopy(source, target)) return;
    FlatMemo1->addUtf8Line("Saving the repaired recording as " + target + "; " + source + " stays as it is");
    rebuild::RebuildOptions options;
    options.keepUndo = false;  // a new file: the named one is untouched
    rebuild::RebuildReport report;
    const std::string lengthBefore = Label4->caption().toStdString();
    if (runOn(target, options, report) == rebuild::RebuildOutcome::Fixed) {
        addSummary(target, report, lengthBefore, lostHeader);
    }
    // Called whatever the run's outcome; the returns above happen before a run has started.
    afterRebuild();
}
