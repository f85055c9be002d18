// quorvel-ui-bench FILE.avi: repairs FILE.avi (in place) from the window, the
// way a click on "Fixed" does, and prints how long it took; then prints what
// one pass of the idle event pump costs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

#include "ui/QuorvelApplication.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-ui-bench FILE.avi\n");
        return 2;
    }
    TForm1 form;
    Form1 = &form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.fname->setText(QString::fromLocal8Bit(argv[1]));
    if (!form.rebuild->isEnabled()) {
        std::fprintf(stderr, "quorvel-ui-bench: %s is not an AVI file with video\n", argv[1]);
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    form.rebuildClick(form.rebuild);
    const qint64 rebuildNs = clock.nsecsElapsed();
    const QStringList lines = form.FlatMemo1->lines();
    std::printf("window rebuild: %.3f s, last line \"%s\"\n", double(rebuildNs) / 1e9,
                qPrintable(lines.isEmpty() ? QString() : lines.last()));

    constexpr int kPumps = 1000000;
    clock.restart();
    for (int i = 0; i < kPumps; ++i) QCoreApplication::processEvents();
    std::printf("idle event pump: %.0f ns per pass (%d passes)\n", double(clock.nsecsElapsed()) / kPumps, kPumps);
    return 0;
}
