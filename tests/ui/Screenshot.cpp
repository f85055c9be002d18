// quorvel-screenshot FILE.avi START.png AFTER.png [MENU.png]: pictures of the
// window as it opens and after it has repaired FILE.avi (which it changes in
// place); MENU.png shows the log's context menu open after the repair, with
// the entry that takes the repair back.

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "ui/QuorvelApplication.h"
#include "ui/Unit1.h"

namespace {

// The window with the log's context menu open over it, as one picture.
bool saveWithLogMenu(TForm1& form, const QString& file) {
    bool saved = false;
    QTimer::singleShot(50, &form, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        const QPixmap window = form.grab();
        const QRect menuRect(menu->mapToGlobal(QPoint(0, 0)) - form.mapToGlobal(QPoint(0, 0)), menu->size());
        const QRect all = QRect(QPoint(0, 0), window.size()).united(menuRect);
        QImage picture(all.size(), QImage::Format_RGB32);
        picture.fill(form.palette().color(QPalette::Window));
        QPainter painter(&picture);
        painter.drawPixmap(-all.topLeft(), window);
        painter.drawPixmap(menuRect.topLeft() - all.topLeft(), menu->grab());
        painter.end();
        saved = picture.save(file);
        menu->close();
    });
    const QPoint at(40, 30);
    QWidget* viewport = form.FlatMemo1->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    QuorvelApplication::setTitle(QStringLiteral("Quorvel tools"));
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: quorvel-screenshot FILE.avi START.png AFTER.png [MENU.png]\n");
        return 2;
    }
    TForm1 form;
    Form1 = &form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    QCoreApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[2]))) return 1;

    form.fname->setText(QString::fromLocal8Bit(argv[1]));
    QTest::mouseClick(form.rebuild, Qt::LeftButton);
    // The log shows its newest lines at the next frame.
    QTest::qWait(int(3 * TFlatMemo::kFrameInterval.count()));
    if (!form.grab().save(QString::fromLocal8Bit(argv[3]))) return 1;
    if (argc == 5 && !saveWithLogMenu(form, QString::fromLocal8Bit(argv[4]))) return 1;
    for (const QString& line : form.FlatMemo1->lines()) std::printf("%s\n", qPrintable(line));
    return 0;
}
