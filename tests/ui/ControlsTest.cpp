// The controls on their own: the gauge's drawing and its redraws, the flat
// buttons' looks and clicks, the log, and the text of the error box.

#include <QClipboard>
#include <QtTest>

#include "ui/ErrorText.h"
#include "ui/FlatLook.h"
#include "ui/QuorvelApplication.h"
#include "ui/TEncartaGauge.h"
#include "ui/TFlatButton.h"
#include "ui/TFlatMemo.h"

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void gaugeClampsAndRedrawsOnlyOnChange() {
        QWidget window;
        window.resize(250, 40);
        TEncartaGauge gauge(&window);
        gauge.setGeometry(3, 3, 244, 25);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        const int painted = gauge.paintCount();
        gauge.SetProgress(50);
        QCOMPARE(gauge.paintCount(), painted + 1);  // at once, no event loop needed
        gauge.SetProgress(50);
        QCOMPARE(gauge.paintCount(), painted + 1);

        gauge.SetProgress(250);
        QCOMPARE(gauge.Progress(), 100);
        QCOMPARE(gauge.filledWidth(), 238);
        gauge.SetProgress(101);
        QCOMPARE(gauge.paintCount(), painted + 2);  // still 100: no redraw
        gauge.SetProgress(-3);
        QCOMPARE(gauge.Progress(), 0);
        QCOMPARE(gauge.filledWidth(), 0);
    }

    void gaugeDrawing_data() {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("filled");  // pixels of the 238-pixel bar
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1 truncates") << 1 << 2;
        QTest::newRow("50") << 50 << 119;
        QTest::newRow("100") << 100 << 238;
    }

    void gaugeDrawing() {
        QFETCH(int, progress);
        QFETCH(int, filled);
        TEncartaGauge gauge(nullptr);
        gauge.resize(244, 25);
        gauge.SetProgress(progress);
        const QImage image = gauge.grab().toImage();
        const QColor border(Qt::black), back(239, 233, 224), bar(51, 102, 153);
        QCOMPARE(image.pixelColor(0, 0), border);
        QCOMPARE(image.pixelColor(243, 24), border);
        QCOMPARE(image.pixelColor(1, 1), back);
        QCOMPARE(image.pixelColor(2, 12), back);  // the 3-pixel inset
        QCOMPARE(image.pixelColor(241, 12), back);
        // Row 4 lies above the text: only the bar's edge tells the colours apart.
        for (int x = 3; x < 241; ++x) QCOMPARE(image.pixelColor(x, 4), x < 3 + filled ? bar : back);
        QCOMPARE(image.pixelColor(100, 2), back);
        QCOMPARE(image.pixelColor(100, 22), back);

        // The text "N %" is drawn: in the bar colour over the empty part, in
        // the background colour over the filled part.
        int barOnEmpty = 0, backOnFilled = 0;
        for (int y = 5; y < 20; ++y) {
            for (int x = 3; x < 241; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (x >= 3 + filled && c != back) ++barOnEmpty;
                if (x < 3 + filled && c != bar) ++backOnFilled;
            }
        }
        if (progress < 50) QVERIFY(barOnEmpty > 20);
        if (progress == 0) QCOMPARE(backOnFilled, 0);
        if (progress == 100) {
            QVERIFY(backOnFilled > 20);
            QCOMPARE(barOnEmpty, 0);
        }
    }

    void flatButtonLooksAndClicks() {
        QWidget window;
        window.resize(100, 40);
        TFlatButton button(QStringLiteral("Fixed"), &window);
        button.setGeometry(4, 4, 52, 25);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int clicks = 0;
        connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });

        auto pixel = [&](int x, int y) { return button.grab().toImage().pixelColor(x, y); };
        QEvent leave(QEvent::Leave);  // wherever the offscreen cursor is
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(button.buttonState(), flatlook::ButtonState::Idle);
        QCOMPARE(pixel(0, 0), flatlook::kBorder);
        QCOMPARE(pixel(3, 3), button.palette().color(QPalette::Base));

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &enter);
        QCOMPARE(button.buttonState(), flatlook::ButtonState::Hover);
        QCOMPARE(pixel(3, 3), flatlook::kHoverFace);
        QCOMPARE(pixel(0, 0), QColor(Qt::white));
        QCOMPARE(pixel(51, 24), QColor(Qt::black));

        QTest::mousePress(&button, Qt::LeftButton);
        QCOMPARE(button.buttonState(), flatlook::ButtonState::Pressed);
        QCOMPARE(pixel(3, 3), flatlook::kPressedFace);
        QCOMPARE(pixel(0, 0), QColor(Qt::black));
        QCOMPARE(pixel(51, 24), QColor(Qt::white));
        QTest::mouseRelease(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);

        QTest::mouseClick(&button, Qt::RightButton);
        QTest::mouseClick(&button, Qt::MiddleButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);

        button.setEnabled(false);
        QCOMPARE(button.buttonState(), flatlook::ButtonState::Disabled);
        QCOMPARE(pixel(3, 3), button.palette().color(QPalette::Active, QPalette::Base));  // the idle face
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    // A log of many lines: the newest shows, select all + copy gives every
    // line, a line wider than the memo wraps, and the user cannot change it.
    void memoWithManyLines() {
        TFlatMemo memo(nullptr);
        memo.resize(244, 89);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QStringList added;
        for (int i = 0; i < 100000; ++i) added << QStringLiteral("Found invalid data at%1fream").arg(i);
        added << QStringLiteral("Found invalid data at123456fream and a good deal more text behind it");
        for (const QString& line : added) memo.addLine(line);
        QCOMPARE(memo.lines(), added);

        const qsizetype last = added.size() - 1;
        QTRY_VERIFY(!memo.lineRect(last).isEmpty());
        QVERIFY(memo.viewport()->rect().contains(memo.lineRect(last)));
        QVERIFY(memo.lineRect(last - 1).bottom() < memo.lineRect(last).top());
        // The wide line wraps onto further rows; a short one takes one.
        QVERIFY(memo.rowCount(last) > 1);
        QCOMPARE(memo.rowCount(0), 1);
        QVERIFY(memo.lineRect(last).height() >= 2 * memo.fontMetrics().height());

        QApplication::clipboard()->clear();
        QTest::keySequence(&memo, QKeySequence::SelectAll);
        QTest::keySequence(&memo, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), added.join(QLatin1Char('\n')));

        // Typing, pasting and deleting change nothing.
        QVERIFY(memo.isReadOnly());
        QTest::keyClicks(&memo, QStringLiteral("typed"));
        QTest::keySequence(&memo, QKeySequence::Paste);
        QTest::keyClick(&memo, Qt::Key_Backspace);
        QTest::keyClick(&memo, Qt::Key_Delete);
        QTest::keyClick(&memo, Qt::Key_Return);
        QCOMPARE(memo.lineCount(), added.size());
        QCOMPARE(memo.line(last), added.last());
    }

    // Lines are kept whole across the store's pages of 1 MiB: an empty line
    // right at a page's end, and a character whose bytes fall on both sides
    // of one (the 1047th wide line).
    void memoKeepsEveryCharacter() {
        TFlatMemo memo(nullptr);
        QStringList added{QString(1 << 20, QLatin1Char('y')), QString(), QStringLiteral("x")};
        const QString wide(1000, QChar(0xE4));  // 2 bytes each in UTF-8
        for (int i = 0; i < 1100; ++i) added << wide + QString::number(i);
        added << QString() << QStringLiteral("Fehler ä, 中断执行");
        for (const QString& line : added) memo.addLine(line);
        QCOMPARE(memo.lines(), added);
    }

    // Adding lines draws nothing at once; one later pass draws them all.
    void memoDrawsOncePerPassNotPerLine() {
        TFlatMemo memo(nullptr);
        memo.resize(244, 89);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QCoreApplication::processEvents();
        const int painted = memo.paintCount();
        for (int i = 0; i < 1000; ++i) memo.addLine(QStringLiteral("line %1").arg(i));
        QCOMPARE(memo.paintCount(), painted);
        QTRY_VERIFY(!memo.lineRect(999).isEmpty());
        QVERIFY(memo.paintCount() - painted <= 2);
    }

    // A drag selects from the press to the release, a double click selects a
    // word, and Shift with the cursor keys moves the selection's end.
    void memoSelection() {
        TFlatMemo memo(nullptr);
        memo.resize(244, 89);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.addLine(QStringLiteral("Beging to fixed,please wait..."));
        memo.addLine(QStringLiteral("Found invalid data at249fream"));
        memo.addLine(QStringLiteral("Fixed OK"));
        QTRY_VERIFY(!memo.lineRect(2).isEmpty());

        QWidget* view = memo.viewport();
        const QRect first = memo.lineRect(0), second = memo.lineRect(1);
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(first.left(), first.center().y()));
        QTest::mouseMove(view, QPoint(second.right(), second.center().y()));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(second.right(), second.center().y()));
        QCOMPARE(memo.selectedText(), QStringLiteral("Beging to fixed,please wait...\nFound invalid data at249fream"));
        QVERIFY(memo.hasFocus());  // a click gives the log the focus

        const QRect third = memo.lineRect(2);
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(third.left() + 3, third.center().y()));
        QCOMPARE(memo.selectedText(), QStringLiteral("Fixed"));

        QTest::keyClick(&memo, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&memo, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(memo.selectedText(), QStringLiteral("Fix"));
        QTest::keyClick(&memo, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(memo.selectedText(), QStringLiteral("nd invalid data at249fream\n"));
        QTest::keyClick(&memo, Qt::Key_End);  // without Shift: no selection
        QVERIFY(memo.selectedText().isEmpty());
        QTest::keyClick(&memo, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(memo.selectedText(), QStringLiteral("Found invalid data at249fream"));
    }

    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found" << "File not found.";
        QTest::newRow("digit") << "Error 5" << "Error 5.";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("comma is below the full stop") << "a," << "a,";
        QTest::newRow("slash is above it") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("non-ASCII") << "Fehler ä" << "Fehler ä.";
    }

    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(::errorBoxText(message), shown);
    }
};

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    ControlsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ControlsTest.moc"
