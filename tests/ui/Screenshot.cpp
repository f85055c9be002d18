// quorvel-screenshot FILE.avi START.png AFTER.png: pictures of the window as it
// opens and after it has repaired FILE.avi (which it changes in place).

#include <QCoreApplication>
#include <QTest>

#include <cstdio>

#include "ui/QuorvelApplication.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    QuorvelApplication::setTitle(QStringLiteral("Quorvel tools"));
    if (argc != 4) {
        std::fprintf(stderr, "usage: quorvel-screenshot FILE.avi START.png AFTER.png\n");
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
    for (const QString& line : form.FlatMemo1->lines()) std::printf("%s\n", qPrintable(line));
    return 0;
}
