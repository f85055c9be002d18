// The window beyond its design: the verdict line, the Undo and Save as
// buttons, the keys, and the opening position kept on the screen.

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>

#include "rebuild/undo/UndoRestore.h"
#include "ui/LockProbe.h"
#include "ui/QuorvelApplication.h"
#include "ui/SaveAsDialog.h"
#include "ui/Unit1.h"
#include "ui/VerdictCheck.h"
#include "ui/VerdictText.h"
#include "ui/WindowPlacement.h"

void TForm1::createAdditions() {
    // The panel's lower half, under the two rows of labels: two lines of text.
    verdictLabel = new QLabel(Panel1);
    verdictLabel->setTextFormat(Qt::PlainText);
    verdictLabel->setWordWrap(true);
    verdictLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    verdictLabel->setGeometry(12, 39, 222, 26);

    // The row right of "Stop", with the design's spacing between buttons.
    undobutton = new TFlatButton(QStringLiteral("Undo"), this);
    undobutton->setGeometry(127, 105, 52, 25);
    undobutton->setToolTip(QStringLiteral("Undo the repair: the file back as it was before it"));
    undobutton->setEnabled(false);
    saveasbutton = new TFlatButton(QStringLiteral("Save as..."), this);
    saveasbutton->setGeometry(187, 105, 57, 25);
    saveasbutton->setToolTip(kSaveAsTitle);
    saveasbutton->setEnabled(false);

    verdictCheck_ = new quorvel::ui::VerdictCheck(this);
    lockWatch_ = new QTimer(this);
    lockWatch_->setInterval(1000);
}

void TForm1::wireAdditions() {
    connect(undobutton, &QAbstractButton::clicked, this, [this] { runGuarded([this] { undobuttonClick(undobutton); }); });
    connect(saveasbutton, &QAbstractButton::clicked, this,
            [this] { runGuarded([this] { saveasbuttonClick(saveasbutton); }); });
    // Return in the edit is "Fixed" when it is enabled; Escape stops a run.
    connect(fname, &QLineEdit::returnPressed, this, [this] {
        if (rebuild->isEnabled() && !rebuildRunning_) runGuarded([this] { rebuildClick(rebuild); });
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (rebuildRunning_) stopbuttonClick(stopbutton);
    });
    connect(lockWatch_, &QTimer::timeout, this, [this] { refreshUndoButton(); });
    lockWatch_->start();
    saveAsDialog = [this]() -> std::optional<QString> { return quorvel::ui::chooseSaveAs(this, kSaveAsTitle); };
    missingFormatDialog = [this](bool needFrameRate, bool needPcm) {
        return quorvel::ui::askMissingFormat(this, needFrameRate, needPcm);
    };
}

void TForm1::placeOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Before the window is shown its frame is not known: its client area stands in.
    const QSize frame = frameGeometry().size().expandedTo(size());
    const QPoint at = quorvel::ui::placeInside(quorvel::ui::kDesignPosition, frame, screen->availableGeometry());
    if (frameGeometry().topLeft() != at) move(at);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) return;
    placed_ = true;
    // Once the window manager has framed the window, its whole frame must fit.
    QTimer::singleShot(0, this, [this] { placeOnScreen(); });
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A window manager tells the frame's size by the time the window is first
    // active: the window is kept inside the screen with its title bar.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !placedFramed_) {
        placedFramed_ = true;
        placeOnScreen();
    }
}

void TForm1::startVerdict(const std::string& path) {
    verdictLabel->setText(QString::fromLatin1(quorvel::ui::kVerdictChecking));
    verdictLabel->setToolTip({});
    verdictCheck_->start(path, [this, path](const quorvel::rebuild::CheckReport& r) { showVerdict(path, r); });
}

void TForm1::showVerdict(const std::string& path, const quorvel::rebuild::CheckReport& report) {
    verdictLabel->setText(QString::fromStdString(quorvel::ui::verdictText(report)));
    QStringList details;
    for (const std::string& change : report.changes) details << QString::fromStdString(change);
    verdictLabel->setToolTip(details.join(QLatin1Char('\n')));
    checkedPath_ = path;
    framesRecorded_.reset();
    for (const quorvel::rebuild::CountComparison& c : report.counts) {
        if (c.kind == quorvel::rebuild::CountField::TotalFrames) framesRecorded_ = c.recorded;
    }
}

bool TForm1::verdictPending() const { return verdictCheck_->running(); }

bool TForm1::undoUsable(const std::string& path) const {
    return !path.empty() &&
           quorvel::rebuild::undoState(path).availability == quorvel::rebuild::UndoAvailability::CanRestore;
}

void TForm1::refreshUndoButton() {
    const std::string path = namedFile();
    const bool locked = !path.empty() && quorvel::ui::heldByAnotherRun(path);
    // A run elsewhere has begun or ended: what it left may differ.
    if (locked != lockedElsewhere_) undoUsable_ = undoUsable(path);
    lockedElsewhere_ = locked;
    undobutton->setEnabled(!rebuildRunning_ && !locked && undoUsable_);
}

void TForm1::undobuttonClick(QObject*) { undoRepairClick(undobutton); }
