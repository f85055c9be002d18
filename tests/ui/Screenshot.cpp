// quorvel-screenshot DAMAGED.avi LOST.avi OUTDIR: the pictures of the window
// in OUTDIR: window-at-start.png as it opens, window-verdict.png with
// DAMAGED.avi named (the check's verdict in the panel), window-after-repair.png
// once "Fixed" has repaired it (in place), window-undo-menu.png with the log's
// menu open, and window-lost-header.png with the dialog that asks what LOST.avi
// (a recording whose header is lost and whose data does not tell its frame
// rate and PCM format) does not tell.

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "ui/QuorvelApplication.h"
#include "ui/Unit1.h"

namespace {

// The window with `popup` over it, as one picture.
QImage withPopup(TForm1& form, QWidget& popup) {
    const QPixmap window = form.grab();
    const QRect popupRect(popup.mapToGlobal(QPoint(0, 0)) - form.mapToGlobal(QPoint(0, 0)), popup.size());
    const QRect all = QRect(QPoint(0, 0), window.size()).united(popupRect);
    QImage picture(all.size(), QImage::Format_RGB32);
    picture.fill(QColor(96, 96, 96));
    QPainter painter(&picture);
    painter.drawPixmap(-all.topLeft(), window);
    painter.drawPixmap(popupRect.topLeft() - all.topLeft(), popup.grab());
    return picture;
}

bool saveWithLogMenu(TForm1& form, const QString& file) {
    bool saved = false;
    QTimer::singleShot(50, &form, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        saved = withPopup(form, *menu).save(file);
        menu->close();
    });
    const QPoint at(40, 30);
    QWidget* viewport = form.FlatMemo1->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    return saved;
}

// The dialog that asks what a lost header's data does not tell, beside the
// window; it is cancelled once pictured.
bool saveWithFormatDialog(TForm1& form, const QString& file) {
    bool saved = false;
    QTimer::singleShot(100, &form, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->move(form.mapToGlobal(QPoint(form.width() + 8, 0)));
        QTest::qWait(50);
        saved = withPopup(form, *dialog).save(file);
        dialog->reject();
    });
    QTest::mouseClick(form.rebuild, Qt::LeftButton);
    return saved;
}

bool showFrame(TForm1& form, const QString& file) {
    // The log shows its newest lines at the next frame.
    QTest::qWait(int(3 * TFlatMemo::kFrameInterval.count()));
    return form.grab().save(file);
}

}  // namespace

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    QuorvelApplication::setTitle(QStringLiteral("Quorvel tools"));
    if (argc != 4) {
        std::fprintf(stderr, "usage: quorvel-screenshot DAMAGED.avi LOST.avi OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[3]) + QLatin1Char('/');
    TForm1 form;
    Form1 = &form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    QCoreApplication::processEvents();
    bool ok = form.grab().save(out + "window-at-start.png");

    form.fname->setText(QString::fromLocal8Bit(argv[1]));
    for (int i = 0; i < 6000 && form.verdictPending(); ++i) QTest::qWait(10);
    ok = ok && showFrame(form, out + "window-verdict.png");
    QTest::mouseClick(form.rebuild, Qt::LeftButton);
    ok = ok && showFrame(form, out + "window-after-repair.png");
    ok = ok && saveWithLogMenu(form, out + "window-undo-menu.png");
    for (const QString& line : form.FlatMemo1->lines()) std::printf("%s\n", qPrintable(line));

    form.fname->setText(QString::fromLocal8Bit(argv[2]));
    ok = ok && saveWithFormatDialog(form, out + "window-lost-header.png");
    return ok ? 0 : 1;
}
