// The main window driven as a user would: typing, browsing, repairing,
// stopping, closing, and errors escaping a handler.

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "UiFixtures.h"
#include "storage/PosixFile.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoFile.h"
#include "support/TempDir.h"
#include "ui/AppStart.h"
#include "ui/QuorvelApplication.h"
#include "ui/RepairSummaryText.h"
#include "ui/Unit1.h"

using namespace quorvel::test;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The plain-words line that follows a repair's "Fixed OK".
bool isSummary(const QString& line) {
    return line.startsWith(QStringLiteral("Done: ")) || line == QLatin1String(quorvel::ui::kSummaryUnchanged);
}

// The log without those lines: the repair's own lines.
QStringList withoutSummaries(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) {
        if (!isSummary(line)) out << line;
    }
    return out;
}

// The last line of the last run: the one before its summary, if it has one.
QString runEnd(const TFlatMemo* memo) {
    const QStringList lines = memo->lines();
    if (lines.isEmpty()) return {};
    if (lines.size() >= 2 && isSummary(lines.last())) {
        [&] { QCOMPARE(lines.at(lines.size() - 2), q(quorvel::rebuild::kLineFixed)); }();
        return lines.at(lines.size() - 2);
    }
    return lines.last();
}

// A left click that the event queue delivers later, as the rebuild's event pump would.
void postClick(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                         Qt::NoButton, Qt::NoModifier));
}

// Runs fn from the event queue.
template <typename Fn>
void post(QObject* context, Fn fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Waits for the modal error box that the next handler shows, notes what it
// shows and presses its OK button.
std::shared_ptr<BoxSeen> answerNextBox() {
    auto seen = std::make_shared<BoxSeen>();
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [seen, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
        timer->deleteLater();
    });
    timer->start(5);
    return seen;
}

// Opens the log's context menu as a right click does, notes its entries and
// clicks the one named `choose` (an empty name: closes the menu).
QStringList useLogMenu(TFlatMemo* memo, const QString& choose = {}) {
    QStringList seen;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [&seen, choose, timer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        timer->deleteLater();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            seen << a->text();
            if (a->text() == choose) chosen = a;
        }
        if (!chosen) {
            menu->close();
            return;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    });
    timer->start(5);
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(memo->viewport(), &event);
    return seen;
}

// Holds the lock another repair, undo or check of the file would hold.
quorvel::storage::OpenedFile holdFile(const std::string& path) {
    using namespace quorvel::storage;
    return openFile(path, {.access = FileAccess::ReadWrite, .lock = FileLock::Exclusive});
}

// The next widget that Tab moves the focus to from w.
QWidget* nextTabStop(QWidget* w) {
    for (QWidget* n = w->nextInFocusChain(); n != w; n = n->nextInFocusChain()) {
        if ((n->focusPolicy() & Qt::TabFocus) && n->isEnabled() && n->isVisible()) return n;
    }
    return w;
}

}  // namespace

class FormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<TForm1> form_;

    TForm1& form() { return *form_; }
    QString path(const char* name) const { return q(dir_->file(name)); }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        form_ = std::make_unique<TForm1>();
        Form1 = form_.get();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        form_.reset();
        dir_.reset();
    }

    void startState() {
        TForm1& f = form();
        QCOMPARE(f.windowTitle(), QStringLiteral("Quorvel 1.1b1"));
        QCOMPARE(f.size(), QSize(248, 251));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QCOMPARE(f.pos(), QPoint(361, 235));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(f.font().pixelSize(), 11);
        QVERIFY(!f.windowIcon().isNull());

        QVERIFY(f.fname->text().isEmpty());
        QCOMPARE(f.Label1->caption(), QStringLiteral("File Format:"));
        QCOMPARE(f.Label2->caption(), QStringLiteral("Unknow"));
        QCOMPARE(f.Label3->caption(), QStringLiteral("Video Length:"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:0"));
        QCOMPARE(f.rebuild->text(), QStringLiteral("Fixed"));
        QCOMPARE(f.stopbutton->text(), QStringLiteral("Stop"));
        QVERIFY(!f.rebuild->isEnabled());
        QVERIFY(!f.stopbutton->isEnabled());
        QVERIFY(f.fname->isEnabled() && f.view->isEnabled());
        QCOMPARE(f.jd->Progress(), 0);
        QCOMPARE(f.jd->filledWidth(), 0);
        QVERIFY(f.FlatMemo1->lines().isEmpty());
        QVERIFY(f.FlatMemo1->isReadOnly());
        QVERIFY(!f.stopRequested);
        QCOMPARE(f.videoScale, 0);
        QCOMPARE(f.videoRate, 0);

        QCOMPARE(f.view->toolTip(), QStringLiteral("浏览"));
        QCOMPARE(f.rebuild->toolTip(), QStringLiteral("修复文件错误"));
        QCOMPARE(f.stopbutton->toolTip(), QStringLiteral("中断执行"));

        QCOMPARE(f.fname->geometry(), QRect(3, 9, 205, 19));
        QCOMPARE(f.view->geometry(), QRect(213, 9, 25, 19));
        QCOMPARE(f.rebuild->geometry(), QRect(7, 105, 52, 25));
        QCOMPARE(f.Panel1->geometry(), QRect(3, 33, 241, 67));
        QCOMPARE(f.stopbutton->geometry(), QRect(67, 105, 52, 25));
        QCOMPARE(f.jd->geometry(), QRect(3, 132, 244, 25));
        QCOMPARE(f.FlatMemo1->geometry(), QRect(3, 159, 244, 89));
        for (TLabel* label : {f.Label1, f.Label2, f.Label3, f.Label4}) QCOMPARE(label->parentWidget(), f.Panel1);
        QCOMPARE(f.Label1->pos(), QPoint(12, 9));
        QCOMPARE(f.Label2->pos(), QPoint(69, 9));
        QCOMPARE(f.Label3->pos(), QPoint(12, 24));
        QCOMPARE(f.Label4->pos(), QPoint(82, 24));
        // The face fits the design: each label ends before the next one begins.
        QVERIFY(f.Label1->geometry().right() < f.Label2->x());
        QVERIFY(f.Label3->geometry().right() < f.Label4->x());

        // Only the edit and the log take the focus with Tab, in that order.
        QCOMPARE(nextTabStop(f.fname), static_cast<QWidget*>(f.FlatMemo1));
        QCOMPARE(nextTabStop(f.FlatMemo1), static_cast<QWidget*>(f.fname));
    }

    // Each character typed runs the inspection once the name ends in "avi",
    // in any case; other names leave everything as the last inspection left it.
    void typingInspectsAfterEveryCharacter() {
        writeClip(dir_->file("avi"), 100);       // 0:0:4
        writeClip(dir_->file("avi.avi"), 200);   // 0:0:8
        TForm1& f = form();
        f.fname->setText(q(dir_->path().string() + "/"));

        struct Step {
            const char* keys;
            const char* format;
            const char* length;
            bool rebuild;
        };
        const Step steps[] = {
            {"a", "Unknow", "0:0:0", false},  {"v", "Unknow", "0:0:0", false},
            {"i", "AVI File", "0:0:4", true}, {".", "AVI File", "0:0:4", true},
            {"av", "AVI File", "0:0:4", true}, {"i", "AVI File", "0:0:8", true},
            {"\b", "AVI File", "0:0:8", true}, {"I", "Unknow", "0:0:0", false},  // avi.avI does not exist
            {"\bi", "AVI File", "0:0:8", true},
        };
        for (const Step& step : steps) {
            for (const char* k = step.keys; *k; ++k) {
                if (*k == '\b') QTest::keyClick(f.fname, Qt::Key_Backspace);
                else QTest::keyClick(f.fname, *k);
            }
            QCOMPARE(f.Label2->caption(), QString::fromLatin1(step.format));
            QCOMPARE(f.Label4->caption(), QString::fromLatin1(step.length));
            QCOMPARE(f.rebuild->isEnabled(), step.rebuild);
        }
        QCOMPARE(f.videoScale, 1);
        QCOMPARE(f.videoRate, 25);
    }

    void inspectionOutcomesShowOnTheWindow() {
        writeFile(dir_->file("text.avi"), Bytes(64, 'x'));
        writeClip(dir_->file("norate.avi"), 100, 0);
        writeClip(dir_->file("ok.avi"), 6300);  // 0:4:12
        TForm1& f = form();
        struct Case {
            const char* name;
            const char* format;
            const char* length;
            bool rebuild;
        };
        const Case cases[] = {
            {"ok.avi", "AVI File", "0:4:12", true},    {"text.avi", "Unknow", "0:0:0", false},
            {"ok.avi", "AVI File", "0:4:12", true},    {"norate.avi", "AVI File", "0:0:0", false},
            {"ok.avi", "AVI File", "0:4:12", true},    {"missing.avi", "Unknow", "0:0:0", false},
        };
        for (const Case& c : cases) {
            f.fname->setText(path(c.name));
            QCOMPARE(f.Label2->caption(), QString::fromLatin1(c.format));
            QCOMPARE(f.Label4->caption(), QString::fromLatin1(c.length));
            QCOMPARE(f.rebuild->isEnabled(), c.rebuild);
            // The timing is that of the last file with a video rate.
            QCOMPARE(f.videoRate, 25);
        }
        // The label sizes itself to its new text.
        QCOMPARE(f.Label2->width(), f.Label2->fontMetrics().horizontalAdvance(QStringLiteral("Unknow")));
    }

    void browsing() {
        writeClip(dir_->file("one.avi"), 100);  // 0:0:4
        writeClip(dir_->file("two.avi"), 200);  // 0:0:8
        TForm1& f = form();
        std::optional<QString> answer;
        QStringList offered;
        QString filterSeen;
        f.OpenDialog1->setChooser([&](QWidget*, const QString& filter, const QString& last) {
            filterSeen = filter;
            offered << last;
            return answer;
        });

        // Cancelled: nothing changes.
        QTest::mouseClick(f.view, Qt::LeftButton);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(filterSeen, QStringLiteral("AVI video file (*.avi)"));
        QVERIFY(f.fname->text().isEmpty());
        QCOMPARE(f.Label2->caption(), QStringLiteral("Unknow"));

        answer = path("one.avi");
        QTest::mouseClick(f.view, Qt::LeftButton);
        QCOMPARE(f.fname->text(), path("one.avi"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:4"));

        // The same name again runs no inspection: the changed file is not looked at.
        writeClip(dir_->file("one.avi"), 300);
        QTest::mouseClick(f.view, Qt::LeftButton);
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:4"));
        QCOMPARE(offered.last(), path("one.avi"));  // the dialog offers the last file chosen

        // Cancelling later keeps the name and what it showed.
        answer.reset();
        QTest::mouseClick(f.view, Qt::LeftButton);
        QCOMPARE(f.fname->text(), path("one.avi"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:4"));

        answer = path("two.avi");
        QTest::mouseClick(f.view, Qt::LeftButton);
        QCOMPARE(f.fname->text(), path("two.avi"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:8"));

        // Only the left button clicks.
        QTest::mouseClick(f.view, Qt::RightButton);
        QTest::mouseClick(f.view, Qt::MiddleButton);
        QCOMPARE(offered.size(), 5);
    }

    void repairFromTheWindow() {
        const AviParts parts = unindexedClip(100);
        writeFile(dir_->file("clip.avi"), buildAvi(parts));
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        QVERIFY(f.rebuild->isEnabled());
        QTest::mouseClick(f.rebuild, Qt::LeftButton);

        QCOMPARE(withoutSummaries(f.FlatMemo1->lines()), (QStringList{q(quorvel::rebuild::kLineBegin), q(quorvel::rebuild::kLineFixed)}));
        QCOMPARE(f.jd->Progress(), 100);
        QVERIFY(f.rebuild->isEnabled());
        QVERIFY(!f.stopbutton->isEnabled());
        // ~temp.idx is gone; the undo file stays
        QCOMPARE(dir_->entries(), (std::vector<std::string>{"clip.avi", "clip.avi.undo"}));
        const Bytes after = readFile(dir_->file("clip.avi"));
        const AviOffsets at = offsetsOf(parts);
        QCOMPARE(readIndexAt(after, at.moviStart + 4 + parts.moviChunks.size()).size(), std::size_t(3));

        // A second repair adds to the log; nothing clears it.
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(withoutSummaries(f.FlatMemo1->lines()).size(), 4);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));

        // Where the undo file cannot be kept, the repair does not start; the
        // reason follows the line.
        const Bytes other = buildAvi(parts);
        writeFile(dir_->file("other.avi"), other);
        std::filesystem::create_directory(dir_->file("other.avi.undo"));
        f.fname->setText(path("other.avi"));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        const QStringList log = f.FlatMemo1->lines();
        QCOMPARE(log.at(log.size() - 2), q(quorvel::rebuild::kLineCannotCreateTemp));
        QVERIFY2(log.last().contains(QStringLiteral("other.avi.undo")), qPrintable(log.last()));
        QVERIFY(readFile(dir_->file("other.avi")) == other);
        QVERIFY(f.rebuild->isEnabled());
    }

    // A repair made in the window is taken back there: the log's context menu
    // offers the entry once a repair has left an undo file, and not while a
    // repair runs.
    void undoFromTheWindow() {
        const QString undo = QString::fromLatin1(TForm1::kUndoEntry);
        const QString keepSync = QString::fromLatin1(TForm1::kKeepSyncEntry);
        const QStringList standard{QStringLiteral("&Copy"), QStringLiteral("Select All")};
        writeClip(dir_->file("clip.avi"), 100, 25, 20);
        const Bytes before = readFile(dir_->file("clip.avi"));
        TForm1& f = form();
        QCOMPARE(useLogMenu(f.FlatMemo1), standard);  // no name yet
        f.fname->setText(path("clip.avi"));
        QCOMPARE(useLogMenu(f.FlatMemo1), standard + QStringList{keepSync});  // nothing to undo

        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
        const Bytes repaired = readFile(dir_->file("clip.avi"));
        QVERIFY(repaired != before);
        QCOMPARE(useLogMenu(f.FlatMemo1), standard + (QStringList{keepSync, undo}));

        // A second repair: while it runs the entry is not offered, and the
        // handler called all the same does nothing.
        bool offeredInRun = true;
        QStringList menuInRun;
        post(&f, [&] {
            offeredInRun = f.undoOffered();
            menuInRun = useLogMenu(f.FlatMemo1);
            f.undoRepairClick(f.FlatMemo1);
        });
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QVERIFY(!offeredInRun);
        QCOMPARE(menuInRun, standard);
        QCOMPARE(withoutSummaries(f.FlatMemo1->lines()), (QStringList{q(quorvel::rebuild::kLineBegin), q(quorvel::rebuild::kLineFixed),
                                                    q(quorvel::rebuild::kLineBegin), q(quorvel::rebuild::kLineFixed)}));
        QVERIFY(readFile(dir_->file("clip.avi")) == repaired);

        useLogMenu(f.FlatMemo1, undo);
        QCOMPARE(f.FlatMemo1->lines().last(), path("clip.avi") + QStringLiteral(" is back as it was before the repair"));
        QVERIFY(readFile(dir_->file("clip.avi")) == before);
        QCOMPARE(dir_->entries(), std::vector<std::string>{"clip.avi"});
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:4"));
        QVERIFY(f.rebuild->isEnabled());
        QCOMPARE(useLogMenu(f.FlatMemo1), standard + QStringList{keepSync});  // nothing left to undo
    }

    // The log's menu runs the repair that keeps audio and video in sync: its
    // lines say what each stretch of invalid data held; "Fixed" stays the plain repair.
    void keepSyncFromTheWindow() {
        // Zeros over the 10th of 20 frames: a stretch of invalid data between two chunks.
        const AviParts parts = unindexedClip(100, 25, 20);
        Bytes input = buildAvi(parts);
        std::uint32_t at = offsetsOf(parts).moviStart + 4;
        for (int k = 0; k < 9; ++k) at += 8 + (readLE32At(input, at + 4) + 1) / 2 * 2;
        std::fill_n(input.begin() + at, 8 + readLE32At(input, at + 4), 0);
        writeFile(dir_->file("clip.avi"), input);
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        useLogMenu(f.FlatMemo1, QString::fromLatin1(TForm1::kKeepSyncEntry));
        const QStringList kept = f.FlatMemo1->lines();
        QCOMPARE(kept.first(), q(quorvel::rebuild::kLineBegin));
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
        QCOMPARE(kept.filter(QStringLiteral("Kept in sync at")).size(), 1);
        QVERIFY(f.rebuild->isEnabled());

        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        const QStringList plain = f.FlatMemo1->lines().mid(kept.size());
        QCOMPARE(plain.filter(QStringLiteral("Kept in sync at")).size(), 0);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
    }

    // A refused undo says why in the log and changes nothing.
    void undoRefusedShowsItsReason() {
        writeClip(dir_->file("clip.avi"), 100);
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        // Something else changes the index the repair wrote, at the end of the file.
        Bytes changed = readFile(dir_->file("clip.avi"));
        changed.back() ^= 0xFF;
        writeFile(dir_->file("clip.avi"), changed);
        const std::string undoName = quorvel::rebuild::undoFileName(dir_->file("clip.avi"));
        const Bytes undoFile = readFile(undoName);
        const quorvel::rebuild::UndoStatus state = quorvel::rebuild::undoState(dir_->file("clip.avi"));
        QCOMPARE(int(state.availability), int(quorvel::rebuild::UndoAvailability::Refused));
        QVERIFY(!state.status.message().empty());

        QVERIFY(f.undoOffered());
        const qsizetype lines = f.FlatMemo1->lineCount();
        f.undoRepairClick(f.FlatMemo1);
        QCOMPARE(f.FlatMemo1->lineCount(), lines + 1);
        QVERIFY2(f.FlatMemo1->lines().last().startsWith(q(state.status.message())),
                 qPrintable(f.FlatMemo1->lines().last()));
        QVERIFY(readFile(dir_->file("clip.avi")) == changed);
        QVERIFY(readFile(undoName) == undoFile);
    }

    // While another run holds the file, the window's repair and undo refuse
    // at once and say so; the file stays as it was.
    void aFileInUseIsRefused() {
        writeClip(dir_->file("clip.avi"), 100);
        const Bytes before = readFile(dir_->file("clip.avi"));
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        {
            const quorvel::storage::OpenedFile held = holdFile(dir_->file("clip.avi"));
            QVERIFY(held.fd);
            QTest::mouseClick(f.rebuild, Qt::LeftButton);
            QCOMPARE(f.FlatMemo1->lines(), QStringList{q(quorvel::rebuild::kLineFileInUse)});
            QVERIFY(readFile(dir_->file("clip.avi")) == before);
            QCOMPARE(dir_->entries(), std::vector<std::string>{"clip.avi"});
            QVERIFY(f.rebuild->isEnabled());
        }
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
        const Bytes repaired = readFile(dir_->file("clip.avi"));
        {
            const quorvel::storage::OpenedFile held = holdFile(dir_->file("clip.avi"));
            QVERIFY(held.fd);
            QVERIFY(f.undoOffered());
            f.undoRepairClick(f.FlatMemo1);
            QCOMPARE(f.FlatMemo1->lines().last(), q(quorvel::rebuild::kLineFileInUse));
            QVERIFY(readFile(dir_->file("clip.avi")) == repaired);
        }
        f.undoRepairClick(f.FlatMemo1);  // once the other run has ended, the undo goes through
        QVERIFY(readFile(dir_->file("clip.avi")) == before);
        QCOMPARE(dir_->entries(), std::vector<std::string>{"clip.avi"});
    }

    void stopDuringARepairLeavesTheFileAsItWas() {
        writeClip(dir_->file("clip.avi"), 100, 25, 50);
        const Bytes before = readFile(dir_->file("clip.avi"));
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        f.jd->SetProgress(40);
        bool stopEnabledInRun = false;
        post(&f, [&] { stopEnabledInRun = f.stopbutton->isEnabled(); });
        postClick(f.stopbutton);
        QTest::mouseClick(f.rebuild, Qt::LeftButton);

        QVERIFY(stopEnabledInRun);
        QCOMPARE(f.FlatMemo1->lines().last(), q(quorvel::rebuild::kLineInterrupted));
        QCOMPARE(f.jd->Progress(), 0);
        QVERIFY(f.rebuild->isEnabled());
        QVERIFY(!f.stopbutton->isEnabled());
        QVERIFY(readFile(dir_->file("clip.avi")) == before);
        QCOMPARE(dir_->entries(), std::vector<std::string>{"clip.avi"});

        // A stop clicked while no repair runs has no effect on the next one.
        f.stopbutton->setEnabled(true);
        QTest::mouseClick(f.stopbutton, Qt::LeftButton);
        QVERIFY(f.stopRequested);
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
    }

    // A stop clicked while the log fills ends the repair at the next pass; the
    // next repair adds to the same log.
    void stopWhileLinesPourIn() {
        constexpr int kFrames = 200000;
        writeFile(dir_->file("clip.avi"), buildAvi(clipWithInvalidData(kFrames)));
        const Bytes before = readFile(dir_->file("clip.avi"));
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        // Looks at the log once per pass of the event pump, and clicks Stop
        // once lines have come.
        qsizetype linesAtStop = 0;
        std::function<void()> watch = [&] {
            if (f.FlatMemo1->lineCount() < 1000) {
                post(&f, watch);
                return;
            }
            linesAtStop = f.FlatMemo1->lineCount();
            postClick(f.stopbutton);
        };
        post(&f, watch);
        QTest::mouseClick(f.rebuild, Qt::LeftButton);

        QVERIFY(linesAtStop >= 1000);
        const QStringList log = f.FlatMemo1->lines();
        QCOMPARE(log.last(), q(quorvel::rebuild::kLineInterrupted));
        QVERIFY(log.size() < kFrames);  // the scan ended long before the last frame
        QCOMPARE(log.at(1), q(quorvel::rebuild::invalidDataLine(0)));
        QCOMPARE(log.at(log.size() - 2), q(quorvel::rebuild::invalidDataLine(std::uint32_t(log.size() - 3))));
        QVERIFY(readFile(dir_->file("clip.avi")) == before);
        QCOMPARE(dir_->entries(), std::vector<std::string>{"clip.avi"});

        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        const QStringList after = f.FlatMemo1->lines();
        QCOMPARE(after.mid(0, log.size()), log);
        QCOMPARE(withoutSummaries(after).size(), log.size() + kFrames + 2);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
        QTRY_VERIFY(!f.FlatMemo1->lineRect(after.size() - 1).isEmpty());
    }

    void oneRepairAtATime() {
        writeClip(dir_->file("clip.avi"), 100, 25, 20);
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        bool rebuildEnabledInRun = true;
        post(&f, [&] {
            rebuildEnabledInRun = f.rebuild->isEnabled();
            // Straight into the handler, as if the command had been enabled.
            f.rebuildClick(f.rebuild);
        });
        postClick(f.rebuild);
        QTest::mouseClick(f.rebuild, Qt::LeftButton);

        QVERIFY(!rebuildEnabledInRun);
        QCOMPARE(withoutSummaries(f.FlatMemo1->lines()), (QStringList{q(quorvel::rebuild::kLineBegin), q(quorvel::rebuild::kLineFixed)}));
        QVERIFY(!f.rebuildRunning());
    }

    // A new name typed during a repair is inspected when the repair has ended,
    // not in the middle of it, so the repair keeps the timing it started with.
    void nameChangedDuringARepairIsInspectedAfterIt() {
        writeClip(dir_->file("first.avi"), 100, 25, 20);  // 0:0:4
        writeClip(dir_->file("second.avi"), 90, 30);      // 0:0:3
        TForm1& f = form();
        f.fname->setText(path("first.avi"));
        QString lengthInRun;
        int rateInRun = 0;
        bool rebuildInRun = true;
        post(&f, [&] {
            f.fname->setText(path("second.avi"));
            lengthInRun = f.Label4->caption();
            rateInRun = f.videoRate;
            rebuildInRun = f.rebuild->isEnabled();
        });
        QTest::mouseClick(f.rebuild, Qt::LeftButton);

        QCOMPARE(lengthInRun, QStringLiteral("0:0:4"));
        QCOMPARE(rateInRun, 25);
        QVERIFY(!rebuildInRun);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:3"));
        QCOMPARE(f.videoRate, 30);
        QVERIFY(f.rebuild->isEnabled());

        // A name that cannot be opened, typed during a run, disables the command afterwards.
        post(&f, [&] { f.fname->setText(path("gone.avi")); });
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(f.Label2->caption(), QStringLiteral("Unknow"));
        QVERIFY(!f.rebuild->isEnabled());
    }

    void closingDuringARepairLetsItFinish() {
        writeClip(dir_->file("clip.avi"), 100, 25, 20);
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        bool visibleAfterClose = false;
        post(&f, [&] { f.close(); });
        post(&f, [&] { visibleAfterClose = f.isVisible(); });
        QTest::mouseClick(f.rebuild, Qt::LeftButton);

        QVERIFY(visibleAfterClose);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
        QCOMPARE(f.jd->Progress(), 100);
        QVERIFY(!f.isVisible());  // closed once the repair's handler returned
    }

    void errorEscapingAHandlerIsShownAndTheWindowGoesOn() {
        TForm1& f = form();
        f.OpenDialog1->setChooser([](QWidget*, const QString&, const QString&) -> std::optional<QString> {
            throw std::runtime_error("Cannot list the folder");
        });
        QuorvelApplication::setTitle(QStringLiteral("Quorvel tools"));
        auto seen = answerNextBox();
        QTest::mouseClick(f.view, Qt::LeftButton);
        QCOMPARE(seen->title, QStringLiteral("Quorvel tools"));
        QCOMPARE(seen->text, QStringLiteral("Cannot list the folder."));
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QCOMPARE(seen->buttons, 1);

        // The window still answers.
        writeClip(dir_->file("clip.avi"), 100);
        f.OpenDialog1->setChooser([&](QWidget*, const QString&, const QString&) -> std::optional<QString> {
            return path("clip.avi");
        });
        QTest::mouseClick(f.view, Qt::LeftButton);
        QCOMPARE(f.Label2->caption(), QStringLiteral("AVI File"));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(runEnd(f.FlatMemo1), q(quorvel::rebuild::kLineFixed));
    }

    // "Open with": the one file argument goes into fname as if typed.
    void fileArgument() {
        writeClip(dir_->file("clip.avi"), 6300);
        form_.reset();
        std::string program = "quorvel", file = dir_->file("clip.avi");
        char* withFile[] = {program.data(), file.data(), nullptr};
        form_.reset(createMainWindow(2, withFile));
        QCOMPARE(Form1, form_.get());
        QCOMPARE(form().fname->text(), q(file));
        QCOMPARE(form().Label4->caption(), QStringLiteral("0:4:12"));
        QVERIFY(form().rebuild->isEnabled());
        QCOMPARE(form().videoRate, 25);

        char* without[] = {program.data(), nullptr};
        form_.reset(createMainWindow(1, without));
        QVERIFY(form().fname->text().isEmpty());
        QCOMPARE(form().Label2->caption(), QStringLiteral("Unknow"));
        QVERIFY(!form().rebuild->isEnabled());
    }

    void dropOfAFile() {
        writeClip(dir_->file("clip.avi"), 6300);
        TForm1& f = form();
        auto drop = [&](QMimeData& data) {
            const QPointF at(120, 120);
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&f, &enter);
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&f, &dropped);
            return enter.isAccepted() && dropped.isAccepted();
        };

        // Anything but local files and folders is ignored (several of them are a batch).
        QMimeData text;
        text.setText(path("clip.avi"));
        QMimeData remote;
        remote.setUrls({QUrl(QStringLiteral("https://example.org/clip.avi"))});
        for (QMimeData* other : {&text, &remote}) {
            QVERIFY(!drop(*other));
            QVERIFY(f.fname->text().isEmpty());
            QCOMPARE(f.Label2->caption(), QStringLiteral("Unknow"));
        }

        QMimeData one;
        one.setUrls({QUrl::fromLocalFile(path("clip.avi"))});
        QVERIFY(drop(one));
        QCOMPARE(f.fname->text(), path("clip.avi"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:4:12"));
        QVERIFY(f.rebuild->isEnabled());
        QVERIFY(!f.fname->acceptDrops());  // not dropped into the edit as text
    }
};

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    FormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FormTest.moc"
