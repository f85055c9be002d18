// Times the window's repair of a file, the way a click on "Fixed" runs it, and
// what one pass of the event pump costs when nothing is queued (the repair
// makes one per chunk); prints how many lines the log holds, how often it was
// drawn, and the process's peak resident memory. Run with
// QT_QPA_PLATFORM=offscreen without a display.
//
//   quorvel-window-bench FILE.avi

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "ui/Unit1.h"

namespace {

// The process's peak resident memory in KiB (VmHWM), or -1 when unknown.
long peakKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.avi\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    auto* form = new TForm1;
    form->show();
    QApplication::processEvents();

    using Clock = std::chrono::steady_clock;
    constexpr int kPasses = 100000;
    const auto p0 = Clock::now();
    for (int i = 0; i < kPasses; ++i) QCoreApplication::processEvents();
    const double passUs = std::chrono::duration<double, std::micro>(Clock::now() - p0).count() / kPasses;

    form->fname->setText(QString::fromLocal8Bit(argv[1]));  // runs the inspection
    if (!form->rebuild->isEnabled()) {
        std::fprintf(stderr, "%s: not an AVI file with video\n", argv[1]);
        return 1;
    }
    const auto t0 = Clock::now();
    form->rebuildClick(form->rebuild);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The repair's last line; the window's summary follows it.
    const qsizetype lines = form->FlatMemo1->lineCount();
    const QString last = form->FlatMemo1->line(lines >= 2 ? lines - 2 : lines - 1);
    QApplication::processEvents();  // the last lines are drawn
    std::printf("repair %.4f s (%s), %lld log lines drawn %d times, peak %ld KiB, event pump pass %.3f us\n",
                seconds, qPrintable(last), static_cast<long long>(form->FlatMemo1->lineCount()),
                form->FlatMemo1->paintCount(), peakKib(), passUs);
    delete form;
    return last == QLatin1String("Fixed OK") ? 0 : 1;
}
