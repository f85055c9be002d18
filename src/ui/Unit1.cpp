#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QMenu>
#include <QPalette>
#include <utility>

#include "inspect/Inspection.h"
#include "inspect/NameTest.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoRestore.h"
#include "ui/FlagScope.h"
#include "ui/FolderPicture.h"
#include "ui/FormFont.h"
#include "ui/QuorvelApplication.h"
#include "ui/VerdictCheck.h"
#include "ui/VerdictText.h"
#include "ui/WindowIcon.h"

TForm1* Form1 = nullptr;


TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setUpFrame();
    createControls();
    createAdditions();
    wireEvents();
    wireAdditions();
    placeOnScreen();
}

void TForm1::setUpFrame() {
    // A fixed border with the system menu and a minimise button, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quorvel 1.1b1"));
    setWindowIcon(quorvelIcon());
    setFont(formFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setFixedSize(248, 251);
    move(361, 235);
}

// The controls of the window's design, at their places.
void TForm1::createControls() {
    fname = new TFlatEdit(this);
    fname->setGeometry(3, 9, 205, 19);

    const QImage folder = openFolderPicture();
    view = new TFlatSpeedButton(folder, greyedPicture(folder), this);
    view->setGeometry(213, 9, 25, 19);
    view->setToolTip(QStringLiteral("浏览"));

    rebuild = new TFlatButton(QStringLiteral("Fixed"), this);
    rebuild->setGeometry(7, 105, 52, 25);
    rebuild->setToolTip(QStringLiteral("修复文件错误"));
    rebuild->setEnabled(false);

    Panel1 = new TPanel(this);
    Panel1->setGeometry(3, 33, 241, 67);
    Label1 = new TLabel(QStringLiteral("File Format:"), Panel1);
    Label1->move(12, 9);
    Label2 = new TLabel(QString::fromLatin1(quorvel::inspect::kFormatUnknown), Panel1);
    Label2->move(69, 9);
    Label3 = new TLabel(QStringLiteral("Video Length:"), Panel1);
    Label3->move(12, 24);
    Label4 = new TLabel(QString::fromLatin1(quorvel::inspect::kLengthZero), Panel1);
    Label4->move(82, 24);

    FlatMemo1 = new TFlatMemo(this);
    FlatMemo1->setGeometry(3, 159, 244, 89);

    jd = new TEncartaGauge(this);
    jd->setGeometry(3, 132, 244, 25);

    stopbutton = new TFlatButton(QStringLiteral("Stop"), this);
    stopbutton->setGeometry(67, 105, 52, 25);
    stopbutton->setToolTip(QStringLiteral("中断执行"));
    stopbutton->setEnabled(false);

    OpenDialog1 = new TOpenDialog(this);
}

void TForm1::wireEvents() {
    // Files are dropped on the window, not as text into the edit or the log.
    setAcceptDrops(true);
    fname->setAcceptDrops(false);
    FlatMemo1->setAcceptDrops(false);

    // Only the edit and the log take the focus, in that order.
    setTabOrder(fname, FlatMemo1);
    fname->setFocus();

    connect(view, &QAbstractButton::clicked, this, [this] { runGuarded([this] { viewClick(view); }); });
    connect(fname, &QLineEdit::textChanged, this, [this] { runGuarded([this] { fnameChange(fname); }); });
    connect(rebuild, &QAbstractButton::clicked, this, [this] { runGuarded([this] { rebuildClick(rebuild); }); });
    connect(stopbutton, &QAbstractButton::clicked, this,
            [this] { runGuarded([this] { stopbuttonClick(stopbutton); }); });
    FlatMemo1->setContextMenuExtension([this](QMenu& menu) { addLogMenuEntries(menu); });
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::viewClick(QObject*) {
    if (!OpenDialog1->Execute()) return;
    // Several files chosen: repaired one after another, as if dropped.
    if (OpenDialog1->FileNames().size() > 1) {
        std::vector<std::string> files;
        for (const QString& file : OpenDialog1->FileNames()) {
            const std::string name = QFile::encodeName(file).toStdString();
            if (quorvel::inspect::passesNameTest(name)) files.push_back(name);
        }
        repairFiles(files);
        return;
    }
    // An unchanged text reports no change, so the same name is not inspected again.
    fname->setText(OpenDialog1->FileName());
}

void TForm1::fnameChange(QObject*) {
    // An inspection in the rebuild's event pump would enable rebuild under the
    // run and show another file's timing beside its log. The name is
    // inspected once the run has ended instead.
    if (rebuildRunning_) {
        inspectionPending_ = true;
        return;
    }
    const QString text = fname->text();
    const std::string path = namedFile();
    undoUsable_ = undoUsable(path);
    refreshUndoButton();
    if (!quorvel::inspect::passesNameTest(text.toUtf8().toStdString())) return;
    const quorvel::inspect::InspectionResult result = quorvel::inspect::inspectFile(path);
    applyInspection(result);
    lostHeader_.reset();
    using quorvel::inspect::InspectionOutcome;
    if (result.outcome == InspectionOutcome::NotAvi || result.outcome == InspectionOutcome::NoVideoStream) {
        offerLostHeader(path);
    }
    if (result.videoFound()) {
        startVerdict(path);
    } else {
        verdictCheck_->cancel();
        verdictLabel->setText(QString::fromLatin1(lostHeader_ ? quorvel::ui::kVerdictHeaderLost
                                                              : quorvel::ui::inspectionVerdict(result.outcome)));
        verdictLabel->setToolTip({});
    }
}

void TForm1::offerLostHeader(const std::string& path) {
    std::optional<quorvel::ui::LostHeaderFinding> found = quorvel::ui::findLostHeader(path);
    if (!found) return;  // no AVI at all: as the inspection left it
    Label2->setCaption(QStringLiteral("Header lost"));
    if (!found->lengthText.empty()) Label4->setCaption(QString::fromStdString(found->lengthText));
    for (std::size_t at = 0, end; (end = found->lines.find('\n', at)) != std::string::npos; at = end + 1) {
        FlatMemo1->addUtf8Line(std::string_view(found->lines).substr(at, end - at));
    }
    rebuild->setEnabled(true);
    saveasbutton->setEnabled(true);
    lostHeader_ = std::move(found);
}

bool TForm1::prepareLostHeader(quorvel::rebuild::RebuildOptions& options) {
    quorvel::header::HeaderSource source;
    if (!askHeaderSource(source)) return false;
    const quorvel::header::HeadPlan plan = quorvel::ui::planLostHeaderRepair(lostHeader_->path, source);
    if (plan.outcome != quorvel::header::HeadPlanOutcome::Ready) {
        const std::string& text = plan.status.message();
        const std::string why = text.empty() ? "the file cannot be read" : text;
        const std::string next = plan.outcome == quorvel::header::HeadPlanOutcome::NoRoom
                                     ? "; Save as... writes the repaired recording to a new file"
                                     : "";
        FlatMemo1->addUtf8Line("The header cannot be rebuilt: " + why + next);
        return false;
    }
    // The form keeps the video timing of the new header, as an inspection of
    // the repaired file would find it.
    videoScale = std::int32_t(plan.built.frameRate.den);
    videoRate = std::int32_t(plan.built.frameRate.num);
    options.newHead = plan.head;
    return true;
}

std::string TForm1::namedFile() const { return QFile::encodeName(fname->text()).toStdString(); }

void TForm1::applyInspection(const quorvel::inspect::InspectionResult& result) {
    using quorvel::inspect::InspectionOutcome;
    Label2->setCaption(QString::fromUtf8(result.formatText));
    Label4->setCaption(QString::fromUtf8(result.lengthText));
    switch (result.outcome) {
        case InspectionOutcome::VideoFound:
            rebuild->setEnabled(true);
            saveasbutton->setEnabled(true);
            videoScale = result.videoScale;
            videoRate = result.videoRate;
            break;
        case InspectionOutcome::CannotOpen:
        case InspectionOutcome::NotAvi:
        case InspectionOutcome::NoVideoStream:
        case InspectionOutcome::VideoWithoutRate:
            rebuild->setEnabled(false);
            saveasbutton->setEnabled(false);
            break;
    }
}

void TForm1::rebuildClick(QObject*) {
    // One run at a time: the command is disabled during a run, and a click
    // that reaches the handler all the same is ignored.
    if (rebuildRunning_) return;
    verdictCheck_->cancel();  // its shared lock would keep the repair out
    quorvel::rebuild::RebuildOptions options;
    options.keepSync = std::exchange(keepSyncRequested_, false);
    const std::string target = namedFile();
    const bool lostHeader = lostHeader_ && lostHeader_->path == target;
    if (lostHeader && !prepareLostHeader(options)) return;
    const std::string lengthBefore = Label4->caption().toStdString();
    try {
        quorvel::rebuild::RebuildReport report;
        const quorvel::rebuild::RebuildOutcome outcome = runOn(target, options, report);
        if (outcome == quorvel::rebuild::RebuildOutcome::Fixed) {
            addSummary(target, report, lengthBefore, lostHeader);
            // The panel shows the file as it now is.
            inspectionPending_ = true;
        } else {
            explainFailure(outcome, report);
        }
    } catch (...) {
        afterRebuild();  // an escaping error still owes the deferred inspection and close
        throw;
    }
    afterRebuild();
}

void TForm1::afterRebuild() {
    if (inspectionPending_) {
        inspectionPending_ = false;
        fnameChange(fname);
    }
    refreshUndoButton();
    if (closePending_) {
        closePending_ = false;
        close();
    }
}

void TForm1::stopbuttonClick(QObject*) { stopRequested = true; }

bool TForm1::undoOffered() const {
    if (rebuildRunning_ || fname->text().isEmpty()) return false;
    return quorvel::rebuild::undoState(namedFile()).availability != quorvel::rebuild::UndoAvailability::None;
}

void TForm1::addKeepSyncEntry(QMenu& menu) {
    if (rebuildRunning_ || !rebuild->isEnabled()) return;
    menu.addSeparator();
    menu.addAction(QString::fromLatin1(kKeepSyncEntry), this,
                   [this] { runGuarded([this] { keepSyncRepairClick(FlatMemo1); }); });
}

void TForm1::keepSyncRepairClick(QObject*) {
    if (rebuildRunning_ || !rebuild->isEnabled()) return;
    keepSyncRequested_ = true;
    rebuildClick(rebuild);
}

void TForm1::addLogMenuEntries(QMenu& menu) {
    // One entry per command, each adding itself where it applies.
    addKeepSyncEntry(menu);
    addUndoEntry(menu);
}

void TForm1::addUndoEntry(QMenu& menu) {
    if (!undoOffered()) return;
    menu.addSeparator();
    menu.addAction(QString::fromLatin1(kUndoEntry), this,
                   [this] { runGuarded([this] { undoRepairClick(FlatMemo1); }); });
}

void TForm1::undoRepairClick(QObject*) {
    // The entry is not offered during a repair; a call that comes all the same is ignored.
    if (rebuildRunning_) return;
    verdictCheck_->cancel();  // its shared lock would keep the undo out
    using quorvel::rebuild::RestoreOutcome;
    const quorvel::rebuild::RestoreResult result = quorvel::rebuild::restoreFromUndo(namedFile());
    FlatMemo1->addUtf8Line(result.status.message());
    if (result.outcome == RestoreOutcome::Restored) jd->SetProgress(0);
    // The file may have changed: the panel shows it as it now is.
    if (result.outcome == RestoreOutcome::Restored || result.outcome == RestoreOutcome::Failed) fnameChange(fname);
    refreshUndoButton();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A close during a rebuild lets the rebuild run to its end, showing its
    // progress and last log line; the window closes when it has returned.
    if (rebuildRunning_) {
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

QString TForm1::droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
    const QString path = urls.first().toLocalFile();
    return QFileInfo(path).isFile() ? path : QString();  // a folder or a device is ignored
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty() || !droppedBatch(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(event->mimeData());
    if (!file.isEmpty()) {
        event->acceptProposedAction();
        fname->setText(file);
        return;
    }
    const std::vector<std::string> files = droppedBatch(event->mimeData());
    if (files.empty() || rebuildRunning_) return;
    event->acceptProposedAction();
    // Repaired from the event loop, so that the drop itself ends at once.
    QMetaObject::invokeMethod(
        this, [this, files] { runGuarded([&] { repairFiles(files); }); }, Qt::QueuedConnection);
}
