/*
 * Prints log lines to one C stream and a progress bar to another, and keeps the bar below the log
 * by erasing it before a line and redrawing it after. A shown_ of 0 or more means a bar is on
 * screen; a null stream turns its output off. Apart from this, SIGINT and SIGTERM set a flag for
 * callers to poll.
 */
#include "cli/ConsoleWindow.h"

#include <algorithm>
#include <csignal>
#include <string>

namespace quorvel::cli {

namespace {

// Not cleared once set, so a stop request holds for the rest of the process.
volatile std::sig_atomic_t stopFlag = 0;

extern "C" void onStopSignal(int) { stopFlag = 1; }

}  // namespace

void installStopSignals() {
    // Zeroed flags leave out SA_RESTART, so a blocking system call can return early with EINTR on
    // these signals.
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopSignalled() noexcept { return stopFlag != 0; }

ConsoleWindow::ConsoleWindow(std::string fileName, std::FILE* out, std::FILE* progress)
    : fileName_(std::move(fileName)), out_(out), progress_(progress) {}

ConsoleWindow::~ConsoleWindow() {
    if (progress_ && shown_ >= 0) {
        std::fputc('\n', progress_);
        std::fflush(progress_);
    }
}

void ConsoleWindow::addLogLine(std::string_view line) {
    lines_.emplace_back(line);
    if (!out_) return;
    clearBar();
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    // Flushed before the bar is redrawn: the two streams buffer separately and could otherwise
    // reach the terminal in the wrong order.
    std::fflush(out_);
    if (shown_ >= 0) drawBar();
}

void ConsoleWindow::setProgress(std::int32_t value) {
    value = std::clamp<std::int32_t>(value, 0, 100);
    if (!progress_ || value == shown_) return;
    shown_ = value;
    drawBar();
}

void ConsoleWindow::drawBar() {
    if (!progress_) return;
    constexpr int kWidth = 40;
    // Rounds down: 99 gives 39 of the 40 marks, and only 100 fills the bar.
    const int filled = shown_ * kWidth / 100;
    std::string bar = "\r[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kWidth - filled), ' ') +
                      "] " + std::to_string(shown_) + " %";
    std::fputs(bar.c_str(), progress_);
    std::fflush(progress_);
}

void ConsoleWindow::clearBar() {
    if (progress_ && shown_ >= 0) {
        std::fputs("\r\033[K", progress_);
        std::fflush(progress_);
    }
}

}  // namespace quorvel::cli
