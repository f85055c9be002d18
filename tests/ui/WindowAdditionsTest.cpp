// The window beyond its design: the verdict line, the summary after a repair,
// the Undo button, batches dropped on the window, Save as, the dialog for a
// lost header's missing formats, the keys and the opening position.

#include <QComboBox>
#include <QMimeData>
#include <QSpinBox>
#include <QScreen>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "UiFixtures.h"
#include "storage/PosixFile.h"
#include "rebuild/state/LogLines.h"
#include "support/Ffmpeg.h"
#include "support/MediaReaders.h"
#include "support/TempDir.h"
#include "ui/BatchTally.h"
#include "ui/MissingFormatDialog.h"
#include "ui/QuorvelApplication.h"
#include "ui/RepairSummaryText.h"
#include "ui/Unit1.h"
#include "ui/VerdictCheck.h"
#include "ui/VerdictText.h"
#include "ui/WindowPlacement.h"

using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Runs fn from the event queue, as the rebuild's event pump delivers it.
template <typename Fn>
void post(QObject* context, Fn fn) {
    // The queued connection puts fn off until events are next processed, and drops the call if
    // context is destroyed first. A test can thus post work, start a blocking repair and have fn
    // run in the middle of it.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// What `quorvel-cli fix ARGS` makes of a copy of `file` in `folder`.
Bytes fixedByCli(const std::string& file, const fs::path& folder, const std::string& args = {}) {
    // The copy keeps its file name but lives in its own folder, so the source stays damaged for
    // the window to repair afterwards. args goes into the command unquoted, because it may hold
    // several words.
    fs::create_directories(folder);
    const fs::path copy = folder / fs::path(file).filename();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    const std::string cmd = "cd " + shellQuote(folder.string()) + " && " + QUORVEL_CLI_PATH + " fix " + args + " " +
                            shellQuote(copy.filename().string()) + " >/dev/null 2>&1";
    // QVERIFY2 holds a plain return, which a function returning Bytes cannot contain, hence the
    // lambda. A failure is recorded, but this function still goes on to read the copy.
    [&] { QVERIFY2(runCommand(cmd) == 0, cmd.c_str()); }();
    return readFile(copy.string());
}

// A clip the repair leaves as it is: one repaired by the CLI, its undo file gone.
void writeHealthyClip(const std::string& path, std::uint32_t dwLength, int frames) {
    writeClip(path, dwLength, 25, frames);
    // The lambda is not needed for the return type here. With --no-undo no undo file stays beside
    // the clip, so tests that list the folder or look for ".undo" start from a clean state.
    [&] { QVERIFY(runCommand(std::string(QUORVEL_CLI_PATH) + " fix --no-undo " + shellQuote(path) + " >/dev/null") == 0); }();
}

// Zeros over everything in front of the first chunk behind "movi".
void loseHeader(const std::string& path) {
    Bytes b = readFile(path);
    const RiffLayout layout = readRiffLayout(b);
    // The bytes are overwritten, not removed, so the chunks keep their offsets and the room for a
    // new header remains. The 4 takes in the "movi" tag itself, which starts at moviStart.
    std::fill(b.begin(), b.begin() + long(layout.moviStart + 4), std::uint8_t(0));
    writeFile(path, b);
}

QString lastLine(const TForm1& f) {
    // last() must not be called on an empty list, so an empty log reads as an empty string. That
    // lets QTRY_COMPARE poll this before the first line is written.
    const QStringList lines = f.FlatMemo1->lines();
    return lines.isEmpty() ? QString() : lines.last();
}

bool dropOn(TForm1& f, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(120, 120);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so data and both events can live on the stack. The
    // enter event goes first, as in a real drag, and the result is true only if the window
    // accepted both.
    QCoreApplication::sendEvent(&f, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
}

// Makes the test's effective user "nobody" for its life, so that a file
// without write permission is one the window cannot write (root can).
class AsNobody {
public:
    // Only the effective user changes. The real user stays root, which is what lets the destructor
    // switch back. When the test does not run as root there is nothing to change and ok() is true.
    AsNobody() : ok_(::geteuid() != 0 || ::seteuid(65534) == 0) {}
    ~AsNobody() {
        if (::getuid() == 0) (void)::seteuid(0);
    }
    [[nodiscard]] bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace

// Each private slot but init() and cleanup() is one test. QtTest runs init() before and cleanup()
// after each of them, so every test has its own empty folder and its own fresh window, and none
// depends on the order they run in.
class WindowAdditionsTest : public QObject {
    Q_OBJECT

private:
    // Declared before form_, so that by default too the window is destroyed before the folder its
    // files lie in.
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<TForm1> form_;

    TForm1& form() { return *form_; }
    QString path(const char* name) const { return q(dir_->file(name)); }
    // Names the file in the window and waits until no check is pending, so it works for files
    // checked at once and for those checked in the background. The wait sits in a lambda because
    // QTRY_VERIFY returns without a value on failure; the text read after a timeout is then
    // whatever the label shows.
    QString verdictOf(const QString& file) {
        form().fname->setText(file);
        [&] { QTRY_VERIFY(!form().verdictPending()); }();
        return form().verdictLabel->text();
    }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        form_ = std::make_unique<TForm1>();
        // The global Form1 has to follow the window, as each test makes a new one.
        Form1 = form_.get();
        form_->show();
        // Clicks, keys, drops and the geometry checks need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        // The window goes first, while the files it may still refer to exist.
        form_.reset();
        dir_.reset();
    }

    // The design's controls keep their places; the additions lie in its free space.
    void additionsInTheFreeSpace() {
        TForm1& f = form();
        const QRect stop = f.stopbutton->geometry();
        // The casts give the initializer list one common type, as the two buttons need not be
        // declared with the same class.
        for (QWidget* w : {static_cast<QWidget*>(f.undobutton), static_cast<QWidget*>(f.saveasbutton)}) {
            // QRect's right() and bottom() are the last pixel inside the rectangle, not the first
            // one beyond it. A strict comparison therefore means no shared pixel column or row.
            QVERIFY(w->geometry().left() > stop.right());
            QCOMPARE(w->geometry().top(), stop.top());
            QVERIFY(w->geometry().right() < f.width());
            // No file is named yet, so there is nothing to undo or to save.
            QVERIFY(!w->isEnabled());
        }
        QVERIFY(!f.undobutton->geometry().intersects(f.saveasbutton->geometry()));
        // geometry() is relative to the parent widget, so the parent is checked before the label's
        // position in the panel is.
        QCOMPARE(f.verdictLabel->parentWidget(), f.Panel1);
        QVERIFY(f.verdictLabel->geometry().top() > f.Label4->geometry().bottom());
        // height() - 1 is the panel's last pixel row, so the label must leave at least that row
        // free for the panel's edge.
        QVERIFY(f.verdictLabel->geometry().bottom() < f.Panel1->height() - 1);
        QVERIFY(f.verdictLabel->text().isEmpty());
    }

    void verdictLine() {
        writeHealthyClip(dir_->file("healthy.avi"), 100, 5);
        writeClip(dir_->file("cut.avi"), 100, 25, 5);  // no index; dwTotalFrames 9999
        writeFile(dir_->file("text.avi"), Bytes(64, 'x'));
        // The third number is the frame rate; 0 gives a clip whose length in time cannot be worked
        // out.
        writeClip(dir_->file("norate.avi"), 100, 0);
        // Only lost.avi needs ffmpeg. Without it that one case is left out below and the others
        // still run.
        const bool ffmpeg = haveFfmpeg();
        if (ffmpeg) {
            ClipSettings clip;
            clip.videoCodec = "libx264";
            clip.extraVideoArgs = "-pix_fmt yuv420p";
            QVERIFY(makeClip(dir_->file("lost.avi"), clip));
            loseHeader(dir_->file("lost.avi"));
        }
        struct Case {
            const char* file;
            const char* verdict;
        };
        // The frame count in cut.avi's verdict is the difference between header and data: 9999
        // recorded less 5 found is 9994. missing.avi is never written, which is what makes it
        // unreadable.
        const Case cases[] = {
            {"healthy.avi", "healthy"},
            {"cut.avi", "needs repair: index missing, 9994 frames counted too many, header counts wrong"},
            {"text.avi", "not an AVI file with video"},
            {"lost.avi", "header lost"},
            {"missing.avi", "cannot be read"},
            {"norate.avi", "cannot be repaired: the video has no frame rate"},
        };
        for (const Case& c : cases) {
            if (!ffmpeg && std::string(c.file) == "lost.avi") continue;
            QCOMPARE(verdictOf(path(c.file)), QString::fromLatin1(c.verdict));
        }
        // The details, in the check's words, show on the line's tool tip.
        verdictOf(path("cut.avi"));
        // The loop ended on another file, so cut.avi is named again before its tool tip is read.
        QVERIFY2(form().verdictLabel->toolTip().contains("the index is missing: readers cannot seek"),
                 qPrintable(form().verdictLabel->toolTip()));
    }

    // A table of checks' parts against the words of the verdict.
    void verdictWords() {
        using namespace quorvel::rebuild;
        // The report is filled by hand, so the wording is tested without any file. Each entry of
        // found pairs a kind with a number whose meaning depends on the kind: for CountDiffers it
        // is the position in counts, for ChunksWithoutEntry a number of chunks.
        CheckReport r;
        r.verdict = CheckVerdict::NeedsRepair;
        auto count = [](const char* field, CountField kind, std::uint64_t recorded, std::uint64_t found) {
            CountComparison c;
            c.field = field;
            c.kind = kind;
            c.recorded = recorded;
            c.found = found;
            return c;
        };
        // The positions matter, as found refers to them: 0 is the frame total, 1 the length of
        // stream 0, 2 the movi size.
        r.counts = {count("dwTotalFrames", CountField::TotalFrames, 100, 142),
                    count("stream 0 dwLength", CountField::StreamLength, 100, 142),
                    count("movi size", CountField::MoviSize, 1, 2)};
        r.found = {{CheckChangeKind::IndexMissing, 0}, {CheckChangeKind::CountDiffers, 0}};
        // Entry 0 records 100 and 142 were found, so 42 frames are "not counted". With more
        // recorded than found the words are "counted too many", as in verdictLine().
        QCOMPARE(quorvel::ui::verdictText(r), std::string("needs repair: index missing, 42 frames not counted"));
        r.found = {{CheckChangeKind::ChunksWithoutEntry, 1}, {CheckChangeKind::CountDiffers, 1}};
        QCOMPARE(quorvel::ui::verdictText(r), std::string("needs repair: 1 chunks not in the index, stream 0 length wrong"));
        // One wrong count is named, as in the case before; two that are not the frame total are
        // drawn together as "header counts wrong".
        r.found = {{CheckChangeKind::CountDiffers, 1}, {CheckChangeKind::CountDiffers, 2}};
        QCOMPARE(quorvel::ui::verdictText(r), std::string("needs repair: header counts wrong"));
        r.verdict = CheckVerdict::CannotRepair;
        // For this verdict the reason comes from the status. The entries still in found from the
        // case before must not show up in the text.
        r.status = quorvel::Status::failure(kLineNoMoviList);
        QCOMPARE(quorvel::ui::verdictText(r), std::string("cannot be repaired: Can not find movi list"));
    }

    // A large file is checked beside typing; a repair started meanwhile is
    // not kept out by the check's lock, and the check starts again after it.
    void aLargeFileIsCheckedBesideTyping() {
        writeClip(dir_->file("big.avi"), 100, 25, 400000);  // 5.6 MB: over the limit checked at once
        // The rest of the test relies on this: a file within the limit would be checked inside
        // setText() and never be pending.
        QVERIFY(fs::file_size(dir_->file("big.avi")) > quorvel::ui::VerdictCheck::kInlineLimit);
        TForm1& f = form();
        f.fname->setText(path("big.avi"));
        // No events have run since setText(), so the background check cannot have reported yet.
        QVERIFY(f.verdictPending());
        QCOMPARE(f.verdictLabel->text(), QStringLiteral("checking..."));
        // The click returns only when the repair is over, so the log can be read on the next line
        // without waiting.
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(f.FlatMemo1->lines().at(1), q(quorvel::rebuild::kLineFixed));
        // The new check of the repaired file runs in the background too; the long limit allows for
        // slow machines.
        QTRY_COMPARE_WITH_TIMEOUT(f.verdictLabel->text(), QStringLiteral("healthy"), 20000);

        // A verdict that comes after the name has changed is not shown.
        writeClip(dir_->file("small.avi"), 100, 25, 5);
        writeClip(dir_->file("big2.avi"), 100, 25, 400000);
        // The name is changed while big2.avi is still being checked. small.avi is under the limit,
        // so its verdict stands as soon as setText() returns.
        f.fname->setText(path("big2.avi"));
        QVERIFY(f.verdictPending());
        f.fname->setText(path("small.avi"));
        QCOMPARE(f.verdictLabel->text(), QStringLiteral("needs repair: index missing, 9994 frames counted too many, "
                                                        "header counts wrong"));
        // Gives a late result for big2.avi time to arrive; the label must then still show the
        // verdict on small.avi.
        QTest::qWait(200);
        QVERIFY(f.verdictLabel->text().startsWith("needs repair: index missing, 9994"));
    }

    void summaryAfterARepair() {
        // The header's length is 100 frames at 25 a second, so 4 seconds; the 50 frames present
        // last 2.
        writeClip(dir_->file("clip.avi"), 100, 25, 50);  // says 0:0:4, holds 0:0:2
        writeFile(dir_->file("bad.avi"), buildAvi(clipWithInvalidData(3)));
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:4"));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QStringList log = f.FlatMemo1->lines();
        // The run's own closing line comes first and the summary after it, so they are the last
        // two lines of the log.
        QCOMPARE(log.at(log.size() - 2), q(quorvel::rebuild::kLineFixed));
        QCOMPARE(log.last(), QStringLiteral("Done: index rebuilt with 50 entries, 50 frames (was 9999), "
                                            "length 0:0:4 \u2192 0:0:2. Undo takes it back."));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:2"));  // inspected again
        // Waits, as the verdict is checked anew after the repair and need not be there when the
        // click returns.
        QTRY_COMPARE(f.verdictLabel->text(), QStringLiteral("healthy"));
        // A second repair changes nothing, and says so.
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(f.FlatMemo1->lines().last(), QStringLiteral("already healthy; nothing changed"));

        f.fname->setText(path("bad.avi"));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        // Each of the 3 stretches counts 4 bytes, which gives the 12. Only this part is compared,
        // as the test is not about the rest of the line.
        QVERIFY2(f.FlatMemo1->lines().last().contains(", 3 stretches of invalid data (12 bytes) skipped."),
                 qPrintable(f.FlatMemo1->lines().last()));
    }

    // The summary's words for what a run reports, the no-op among them.
    void summaryWords() {
        using quorvel::ui::RepairSummaryInput;
        // One report serves all cases. Its entries add up over the streams, 10 + 5 = 15, while the
        // frames are those of the "vids" stream alone, 10.
        quorvel::rebuild::RebuildReport report;
        report.streamTypes = {"vids", "auds"};
        report.streams = {{0, 10, 1000}, {1, 5, 500}};
        struct Case {
            const char* name;
            bool unchanged;
            std::uint64_t invalid;
            bool undoKept;
            const char* text;
        };
        // The lengths before and after are both 0:0:1 in these cases, so the text names one time
        // and no arrow. An unchanged run has its own sentence, whatever the other numbers are.
        const Case cases[] = {
            {"unchanged", true, 0, false, "already healthy; nothing changed"},
            {"undo kept", false, 0, true, "Done: index rebuilt with 15 entries, 10 frames (was 7), length 0:0:1. "
                                          "Undo takes it back."},
            {"no undo, invalid", false, 1, false, "Done: index rebuilt with 15 entries, 10 frames (was 7), "
                                                  "length 0:0:1, 1 stretch of invalid data (4 bytes) skipped."},
        };
        for (const Case& c : cases) {
            report.unchanged = c.unchanged;
            // Cleared for each case, since note() adds to what is there and the report is shared.
            report.invalid = {};
            for (std::uint64_t i = 0; i < c.invalid; ++i) report.invalid.note(0, 4);
            // The 7 is the frame count before the repair, shown as "(was 7)".
            const RepairSummaryInput in{report, "0:0:1", "0:0:1", 7, false, c.undoKept};
            QVERIFY2(quorvel::ui::repairSummaryText(in) == c.text, c.name);
        }
    }

    // Enabled exactly when the named file has a usable undo file and no run
    // is under way, here or in another window.
    void undoButton() {
        writeClip(dir_->file("clip.avi"), 100, 25, 20);
        const Bytes before = readFile(dir_->file("clip.avi"));
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        QVERIFY(!f.undobutton->isEnabled());
        // Starts as true so that the test also fails if the posted function never runs during the
        // repair.
        bool enabledInRun = true;
        // Posted before the click because the click blocks; the rebuild's event pump runs it while
        // the repair is under way.
        post(&f, [&] { enabledInRun = f.undobutton->isEnabled(); });
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QVERIFY(!enabledInRun);
        QVERIFY(f.undobutton->isEnabled());
        f.fname->setText(path("clip.av"));  // another name: no undo file
        QVERIFY(!f.undobutton->isEnabled());
        f.fname->setText(path("clip.avi"));
        QVERIFY(f.undobutton->isEnabled());
        {
            // Another window's run holds the file.
            const quorvel::storage::OpenedFile held = quorvel::storage::openFile(
                dir_->file("clip.avi"),
                {.access = quorvel::storage::FileAccess::ReadWrite, .lock = quorvel::storage::FileLock::Exclusive});
            // Without this the wait below would prove nothing, as the lock might not have been
            // taken. The lock lasts as long as held, to the end of this block.
            QVERIFY(held.fd);
            // Nothing in the test tells the window about the lock or its release; it has to notice
            // both by itself, hence the waits here and after the block.
            QTRY_VERIFY(!f.undobutton->isEnabled());
        }
        QTRY_VERIFY(f.undobutton->isEnabled());

        QTest::mouseClick(f.undobutton, Qt::LeftButton);
        QCOMPARE(f.FlatMemo1->lines().last(), path("clip.avi") + QStringLiteral(" is back as it was before the repair"));
        // Undo has to restore every byte, including the wrong header: the length shown goes back
        // to 100 / 25 = 4 seconds. The undo file is used up, so the button is disabled again and
        // the folder holds the clip alone.
        QVERIFY(readFile(dir_->file("clip.avi")) == before);
        QCOMPARE(f.jd->Progress(), 0);
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:4"));
        QVERIFY(!f.undobutton->isEnabled());
        QCOMPARE(dir_->entries(), std::vector<std::string>{"clip.avi"});
    }

    // Three files, then a folder: each repaired as `quorvel-cli fix` repairs
    // it, the healthy one left alone, a tally at the end.
    void batchDrops() {
        fs::create_directory(dir_->file("in"));
        const std::string a = dir_->file("in/a.avi"), b = dir_->file("in/b.avi"), ok = dir_->file("in/ok.avi");
        writeClip(a, 100, 25, 30);
        writeFile(b, buildAvi(clipWithInvalidData(4)));
        writeHealthyClip(ok, 20, 20);
        writeFile(dir_->file("in/notes.txt"), Bytes(10, 'x'));
        const Bytes healthy = readFile(ok);
        // The expected bytes are made before the drop, because the window repairs the files in
        // place. The CLI's copies lie beside "in", not inside it, or dropping the folder would
        // pick them up as well.
        const Bytes wantA = fixedByCli(a, dir_->path() / "cli");
        const Bytes wantB = fixedByCli(b, dir_->path() / "cli");
        TForm1& f = form();
        const QString tally = QStringLiteral("Batch of 3 files: 2 repaired, 1 healthy and left alone");

        QVERIFY(dropOn(f, {QUrl::fromLocalFile(q(a)), QUrl::fromLocalFile(q(b)), QUrl::fromLocalFile(q(ok))}));
        // Polled, since the batch need not be finished when the drop event has been handled.
        QTRY_COMPARE(lastLine(f), tally);
        QVERIFY(readFile(a) == wantA);
        QVERIFY(readFile(b) == wantB);
        QVERIFY(readFile(ok) == healthy);
        QVERIFY(!fs::exists(ok + ".undo"));
        QVERIFY(f.FlatMemo1->lines().contains(QStringLiteral("healthy: left alone")));
        // One summary for each repaired file and none for the healthy one.
        QCOMPARE(f.FlatMemo1->lines().filter(QStringLiteral("Done: ")).size(), 2);
        // A batch does not touch the name field, so with no file named the buttons are disabled
        // once it ends.
        QVERIFY(f.fname->text().isEmpty());
        QVERIFY(!f.rebuild->isEnabled() && !f.stopbutton->isEnabled());

        // The folder: the same files once more, now all healthy.
        QVERIFY(dropOn(f, {QUrl::fromLocalFile(q(dir_->file("in")))}));
        // The folder also holds notes.txt, yet the tally says 3: a file of that kind in a dropped
        // folder is not counted.
        QTRY_COMPARE(lastLine(f), QStringLiteral("Batch of 3 files: 3 healthy and left alone"));
        QVERIFY(readFile(a) == wantA);
        QCOMPARE(dir_->entries(), (std::vector<std::string>{"cli", "in"}));
    }

    // Several files chosen in the browse dialog are a batch too; fname keeps its name.
    void severalFilesBrowsed() {
        const std::string a = dir_->file("a.avi"), b = dir_->file("b.avi");
        writeClip(a, 100, 25, 10);
        writeClip(b, 100, 25, 12);
        const Bytes wantA = fixedByCli(a, dir_->path() / "cli"), wantB = fixedByCli(b, dir_->path() / "cli");
        TForm1& f = form();
        // Stands in for the file dialog, which would block the test. A list means these files were
        // chosen; an empty optional means the dialog was cancelled.
        f.OpenDialog1->setChooser([&](QWidget*, const QString&, const QString&) {
            return std::optional<QStringList>(QStringList{q(a), q(b)});
        });
        QTest::mouseClick(f.view, Qt::LeftButton);
        // Read without waiting: unlike the drop, the click returns only after the batch is done.
        QCOMPARE(lastLine(f), QStringLiteral("Batch of 2 files: 2 repaired"));
        QVERIFY(readFile(a) == wantA);
        QVERIFY(readFile(b) == wantB);
        QVERIFY(f.fname->text().isEmpty());
    }

    // "Stop" ends the batch: the current file is left as it was, the rest not looked at.
    void stopEndsABatch() {
        const std::string a = dir_->file("a.avi"), b = dir_->file("b.avi");
        // So many invalid stretches keep the first run busy and logging long enough to be stopped
        // midway.
        writeFile(a, buildAvi(clipWithInvalidData(100000)));
        writeClip(b, 100, 25, 30);
        const Bytes beforeA = readFile(a), beforeB = readFile(b);
        TForm1& f = form();
        // Posts itself again until the log has 100 lines, so that the stop falls inside the first
        // file's run. It is a std::function because a lambda cannot name itself, and it is
        // captured by reference, so it must outlive repairFiles().
        std::function<void()> watch = [&] {
            if (f.FlatMemo1->lineCount() < 100) return post(&f, watch);
            QTest::keyClick(f.fname, Qt::Key_Escape);  // Escape is "Stop" while a run is under way
        };
        // Has to be queued first, as repairFiles() does not return before the batch ends.
        post(&f, watch);
        f.repairFiles({a, b});
        // Both files count as not done: the one that was interrupted and the one never started.
        QCOMPARE(f.FlatMemo1->lines().last(),
                 QStringLiteral("Batch of 2 files: 2 not done: stopped, each left as it was"));
        // Either line will do, as the test does not fix the exact moment at which the stop takes
        // effect.
        QVERIFY(f.FlatMemo1->lines().contains(q(quorvel::rebuild::kLineInterrupted)) ||
                f.FlatMemo1->lines().contains(QStringLiteral("Stopped: the file is left as it was")));
        QVERIFY(readFile(a) == beforeA);
        QVERIFY(readFile(b) == beforeB);
        // Neither an undo file nor a half-written copy may stay behind.
        QCOMPARE(dir_->entries(), (std::vector<std::string>{"a.avi", "b.avi"}));
    }

    // A failure line is followed by its cause and the next step, in the window's words.
    void failuresSayTheNextStep() {
        Bytes b = buildAvi(unindexedClip(100));
        // The offsets come from the same clip settings as the bytes, so they fit b.
        const AviOffsets at = offsetsOf(unindexedClip(100));
        b[at.moviStart + 3] = '_';  // "mov_": no movi list
        writeFile(dir_->file("clip.avi"), b);
        TForm1& f = form();
        f.fname->setText(path("clip.avi"));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        const QStringList log = f.FlatMemo1->lines();
        QCOMPARE(log.at(log.size() - 2), q(quorvel::rebuild::kLineNoMoviList));
        QVERIFY2(log.last().startsWith("no movi list (the recording's data) was found; the file is left untouched"),
                 qPrintable(log.last()));
        // A "--" would mean that the advice names command-line options, which are no help in a
        // window.
        QVERIFY(!log.last().contains("--"));
        QVERIFY(readFile(dir_->file("clip.avi")) == b);
    }

    // Return acts as a click on "Fixed" and obeys its enabled state, so the same key does nothing
    // with an empty name and repairs once a file is named.
    void returnStartsTheRepair() {
        writeClip(dir_->file("clip.avi"), 100, 25, 20);
        TForm1& f = form();
        QTest::keyClick(f.fname, Qt::Key_Return);  // "Fixed" is disabled: nothing runs
        QVERIFY(f.FlatMemo1->lines().isEmpty());
        f.fname->setText(path("clip.avi"));
        QTest::keyClick(f.fname, Qt::Key_Return);
        QCOMPARE(f.FlatMemo1->lines().at(1), q(quorvel::rebuild::kLineFixed));
        QTest::keyClick(f.fname, Qt::Key_Escape);  // no run: no effect on the next one
        QVERIFY(!f.stopRequested);
    }

    // A file the window cannot write: the log offers Save as, which writes
    // what `quorvel-cli fix --output` writes and leaves the file as it is.
    void saveAsForAReadOnlyFile() {
        // The other user must be able to create new.avi in this folder; only the clip itself is to
        // be unwritable.
        fs::permissions(dir_->path(), fs::perms::all);
        const std::string file = dir_->file("clip.avi");
        writeClip(file, 100, 25, 30);
        ::chmod(file.c_str(), 0444);
        const Bytes before = readFile(file);
        fs::create_directory(dir_->file("cli"));
        // Run before the switch of user. With --output the CLI leaves the source as it is, so the
        // window then starts from the same bytes.
        const std::string cmd = std::string(QUORVEL_CLI_PATH) + " fix --output " + shellQuote(dir_->file("cli/new.avi")) +
                                " " + shellQuote(file) + " >/dev/null";
        QCOMPARE(runCommand(cmd), 0);
        TForm1& f = form();
        f.saveAsDialog = [&] { return std::optional<QString>(path("new.avi")); };
        {
            // The block limits the switch to the window's work; the checks after it run as the
            // original user again.
            AsNobody nobody;
            QVERIFY(nobody.ok());
            f.fname->setText(path("clip.avi"));
            QTest::mouseClick(f.rebuild, Qt::LeftButton);
            const QStringList log = f.FlatMemo1->lines();
            // The refusal comes first, then the line with the next step.
            QCOMPARE(log.at(log.size() - 2), q(quorvel::rebuild::kLineWriteProtect));
            QVERIFY2(log.last().contains("Save as..."), qPrintable(log.last()));
            QVERIFY(f.saveasbutton->isEnabled());
            QTest::mouseClick(f.saveasbutton, Qt::LeftButton);
        }
        QVERIFY(f.FlatMemo1->lines().last().startsWith("Done: "));
        QVERIFY(readFile(dir_->file("new.avi")) == readFile(dir_->file("cli/new.avi")));
        QVERIFY(readFile(file) == before);
        QCOMPARE(dir_->entries(), (std::vector<std::string>{"cli", "clip.avi", "new.avi"}));
    }

    // A carved recording (its data from the first byte on) has no room for a
    // header: Save as writes what `quorvel-cli fix --output` writes (with the
    // PCM format asked for, as the data does not tell it).
    void saveAsForARecordingWithoutRoom() {
        if (!haveFfmpeg()) QSKIP("ffmpeg is not installed");
        const std::string rec = dir_->file("carved.avi");
        ClipSettings clip;
        clip.videoCodec = "libx264";
        clip.extraVideoArgs = "-pix_fmt yuv420p";
        QVERIFY(makeClip(rec, clip));
        Bytes b = readFile(rec);
        const RiffLayout layout = readRiffLayout(b);
        // Unlike loseHeader() this removes the bytes, so the file begins with its first chunk and
        // there is nowhere in front of it to put a header.
        b.erase(b.begin(), b.begin() + long(layout.moviStart + 4));
        writeFile(rec, b);
        fs::create_directory(dir_->file("cli"));
        QCOMPARE(runCommand(std::string(QUORVEL_CLI_PATH) + " fix --audio pcm:8000:1:16 --output " +
                            shellQuote(dir_->file("cli/new.avi")) +
                            " " + shellQuote(rec) + " >/dev/null 2>&1"),
                 0);
        TForm1& f = form();
        f.saveAsDialog = [&] { return std::optional<QString>(path("new.avi")); };
        // Notes for each call which formats were asked for: the frame rate first, the PCM format
        // second.
        std::vector<std::pair<bool, bool>> asked;
        f.missingFormatDialog = [&](bool fps, bool pcm) {
            asked.emplace_back(fps, pcm);
            quorvel::ui::MissingFormatAnswer a{quorvel::ui::MissingFormatAnswer::Choice::Formats, {}};
            a.options.pcm = quorvel::header::PcmFormat{8000, 1, 16};
            return a;
        };
        f.fname->setText(q(rec));
        QCOMPARE(f.Label2->caption(), QStringLiteral("Header lost"));
        QCOMPARE(f.FlatMemo1->lines().last(), QStringLiteral("The data alone does not tell the PCM audio format: "
                                                             "Fixed asks for what is missing; without it, Fixed asks "
                                                             "for a recording of the same camera and settings"));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);  // in place: refused, with the way out
        QVERIFY2(f.FlatMemo1->lines().last().startsWith("The header cannot be rebuilt: "),
                 qPrintable(f.FlatMemo1->lines().last()));
        QVERIFY(f.FlatMemo1->lines().last().endsWith("; Save as... writes the repaired recording to a new file"));
        QVERIFY(readFile(rec) == b);
        QTest::mouseClick(f.saveasbutton, Qt::LeftButton);
        QVERIFY2(f.FlatMemo1->lines().last().startsWith("Done: header rebuilt, "), qPrintable(f.FlatMemo1->lines().last()));
        QVERIFY(readFile(dir_->file("new.avi")) == readFile(dir_->file("cli/new.avi")));
        QVERIFY(readFile(rec) == b);
        QCOMPARE(dir_->entries(), (std::vector<std::string>{"carved.avi", "cli", "new.avi"}));
        // Asked twice, once by "Fixed" and once by Save as, since the answer to the refused run is
        // not kept. The frame rate is not asked for, as here only the PCM format is missing.
        QCOMPARE(asked, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
    }

    // MJPEG and PCM tell neither the frame rate nor the audio format: the
    // dialog asks for both, and the header it leads to is the one
    // `quorvel-cli fix --fps 25 --audio pcm:8000:1:16` lays.
    void missingFormatsAsked() {
        if (!haveFfmpeg()) QSKIP("ffmpeg is not installed");
        const std::string rec = dir_->file("rec.avi");
        QVERIFY(makeClip(rec, ClipSettings{}));
        loseHeader(rec);
        // Made from the damaged file before the window touches it; the options equal what the
        // dialog will give below.
        const Bytes want = fixedByCli(rec, dir_->path() / "cli", "--fps 25 --audio pcm:8000:1:16");
        TForm1& f = form();
        std::vector<std::pair<bool, bool>> asked;
        std::optional<quorvel::header::DataOptions> answer;
        f.missingFormatDialog = [&](bool fps, bool pcm) {
            asked.emplace_back(fps, pcm);
            using quorvel::ui::MissingFormatAnswer;
            return answer ? MissingFormatAnswer{MissingFormatAnswer::Choice::Formats, *answer} : MissingFormatAnswer{};
        };
        f.fname->setText(q(rec));
        QCOMPARE(f.verdictLabel->text(), QStringLiteral("header lost"));
        const Bytes damaged = readFile(rec);
        QTest::mouseClick(f.rebuild, Qt::LeftButton);  // cancelled
        QCOMPARE(f.FlatMemo1->lines().last(), QStringLiteral("Nothing given: the file is unchanged"));
        QVERIFY(readFile(rec) == damaged);

        // What the dialog's fields give, as the user would pick them.
        quorvel::ui::MissingFormatDialog dialog(true, true, &f);
        // The frame rate stays at its preset of 25. Only the rate and the channels are changed,
        // and the sample size is left as the dialog presets it, to arrive at 8000:1:16.
        dialog.pcmRate->setCurrentText(QStringLiteral("8000"));
        dialog.pcmChannels->setValue(1);
        answer = dialog.options();
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        // The second run asks again, because the cancelled one left the header as lost as before.
        QCOMPARE(asked, (std::vector<std::pair<bool, bool>>{{true, true}, {true, true}}));
        QCOMPARE(f.FlatMemo1->lines().at(f.FlatMemo1->lineCount() - 2), q(quorvel::rebuild::kLineFixed));
        QVERIFY(readFile(rec) == want);
        QCOMPARE(f.Label2->caption(), QStringLiteral("AVI File"));
        QCOMPARE(f.Label4->caption(), QStringLiteral("0:0:2"));
    }

    // The reference dialog says what to choose; the format dialog offers it.
    void referenceDialogTitle() {
        if (!haveFfmpeg()) QSKIP("ffmpeg is not installed");
        const std::string rec = dir_->file("rec.avi");
        QVERIFY(makeClip(rec, ClipSettings{}));
        loseHeader(rec);
        TForm1& f = form();
        QString title;
        // Records the title at the moment the dialog would open, then cancels. Reading it later
        // would not do, as the title is cleared again after the dialog.
        f.OpenDialog1->setChooser([&](QWidget*, const QString&, const QString&) {
            title = f.OpenDialog1->Title();
            return std::optional<QString>();
        });
        f.missingFormatDialog = [](bool, bool) {
            return quorvel::ui::MissingFormatAnswer{quorvel::ui::MissingFormatAnswer::Choice::Reference, {}};
        };
        f.fname->setText(q(rec));
        QTest::mouseClick(f.rebuild, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Choose a healthy recording of the same camera and settings"));
        QVERIFY(f.OpenDialog1->Title().isEmpty());
        // The design's browse dialog keeps having no title.
        QTest::mouseClick(f.view, Qt::LeftButton);
        // The second call of the chooser overwrote title, so an empty string shows that the browse
        // dialog did open and had no title.
        QVERIFY(title.isEmpty());

        const quorvel::ui::MissingFormatDialog dialog(true, false, &f);
        // The dialog makes fields only for what is missing: the pointer to a field that was not
        // asked for is null and must be tested before use.
        QVERIFY(dialog.frameRate && !dialog.pcmRate);
        QCOMPARE(dialog.frameRate->count(), 8);
        QCOMPARE(dialog.options().fps->num, 25u);
        dialog.frameRate->setCurrentText(QStringLiteral("29.97"));
        // 29.97 is only the label. The exact rate is 30000/1001, about 29.97003, so the field must
        // give a fraction and not the rounded number.
        QCOMPARE(dialog.options().fps->num, 30000u);
        QCOMPARE(dialog.options().fps->den, 1001u);
    }

    void placementOnTheScreen() {
        using quorvel::ui::placeInside;
        const QPoint design(361, 235);
        struct Case {
            const char* name;
            QSize frame;
            QRect available;
            QPoint at;
        };
        // Each coordinate is cut to the last one at which the frame still fits. On 640x400, x may
        // go up to 640 - 248 = 392, so 361 stays, while y may go up to 400 - 271 = 129. In "too
        // small" the limits fall before the area's corner, and the corner (10, 20) wins, so the
        // title bar stays in reach.
        const Case cases[] = {
            {"fits", {248, 271}, {0, 0, 1024, 768}, design},
            {"scale 2 on 1280x800", {248, 271}, {0, 0, 640, 400}, {361, 129}},
            {"panel on top", {248, 271}, {0, 30, 640, 370}, {361, 129}},
            {"narrow", {248, 271}, {0, 0, 500, 768}, {252, 235}},
            {"too small", {248, 271}, {10, 20, 200, 200}, {10, 20}},
        };
        for (const Case& c : cases) QVERIFY2(placeInside(design, c.frame, c.available) == c.at, c.name);
        // The window itself lies inside its screen.
        const QRect available = form().screen()->availableGeometry();
        // frameGeometry() includes the title bar and borders, which geometry() leaves out.
        QVERIFY(available.contains(form().frameGeometry()));
    }

    void tallyWords() {
        quorvel::ui::BatchTally t;
        // The files not done are not set but follow from the rest: 4 - 1 - 1 - 1 = 1. A part whose
        // count is zero, here the healthy files, is left out of the text.
        t.files = 4;
        t.repaired = 1;
        t.skipped = 1;
        t.notRepaired = 1;
        t.stopped = true;
        QCOMPARE(quorvel::ui::batchTallyText(t),
                 std::string("Batch of 4 files: 1 repaired, 1 not repaired (see above), "
                             "1 left alone (see above), 1 not done: stopped, each left as it was"));
    }
};

int main(int argc, char** argv) {
    // The application object must exist before the first window, which init() creates. qExec()
    // returns the number of failed tests, so the exit code is 0 only if none failed.
    QuorvelApplication app(argc, argv);
    WindowAdditionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowAdditionsTest.moc"
