/*
 * Sends log lines to a stream, keeps a copy of each, and drives a progress bar that is erased and
 * redrawn around every printed line. Lines pass through the repeat filter, or go straight to print
 * when every line is wanted. The signal handlers set one process-wide flag that is not reset here,
 * so a stop outlasts the window.
 */
#include "cli/ConsoleWindow.h"

#include <csignal>
#include <string>

namespace quorvel::cli {

namespace {

volatile std::sig_atomic_t stopFlag = 0;

extern "C" void onStopSignal(int) { stopFlag = 1; }

}  // namespace

void installStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopSignalled() noexcept { return stopFlag != 0; }

// The size is looked up through fileName_, since the parameter has been moved from; fileName_ is
// declared before bar_ and so is ready.
ConsoleWindow::ConsoleWindow(std::string fileName, ConsoleOutput output)
    : fileName_(std::move(fileName)),
      output_(output),
      bar_(output.bar, output.bar ? fileSizeOf(fileName_) : 0),
      repeats_([this](std::string_view line) { print(line); }) {}

ConsoleWindow::~ConsoleWindow() { finish(); }

void ConsoleWindow::finish() {
    repeats_.flush();
    bar_.erase();
}

void ConsoleWindow::print(std::string_view line) {
    bar_.erase();
    std::fwrite(line.data(), 1, line.size(), output_.log);
    std::fputc('\n', output_.log);
    std::fflush(output_.log);
    bar_.redraw();
}

void ConsoleWindow::addLogLine(std::string_view line) {
    lines_.emplace_back(line);
    if (!output_.log) return;
    if (output_.everyLine) {
        print(line);
    } else {
        repeats_.add(line);
    }
}

void ConsoleWindow::setProgress(std::int32_t value) { bar_.show(value); }

}  // namespace quorvel::cli
