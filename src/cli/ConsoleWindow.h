#pragma once
// The window operations for a terminal: log lines go to stdout as they come,
// the gauge to stderr as a progress bar when stderr is a terminal, and
// SIGINT/SIGTERM is the stop request.

#include <cstdio>
#include <string>
#include <vector>

#include "rebuild/state/WindowOperations.h"

namespace quorvel::cli {

// Installs the SIGINT/SIGTERM handlers that set the stop flag.
void installStopSignals();
[[nodiscard]] bool stopSignalled() noexcept;

class ConsoleWindow final : public rebuild::WindowOperations {
public:
    // out nullptr: the lines are only kept, for lines().
    ConsoleWindow(std::string fileName, std::FILE* out,
                  std::FILE* progress /* nullptr: no bar */);
    ~ConsoleWindow() override;

    std::string fileName() override { return fileName_; }
    void addLogLine(std::string_view line) override;
    void setProgress(std::int32_t value) override;
    void setRebuildEnabled(bool) override {}
    void setStopEnabled(bool) override {}
    void processPendingEvents() override {}
    // A signal is latched for the whole program: a stop also ends the batch.
    void clearStopRequested() override {}
    bool stopRequested() override { return stopSignalled(); }

    [[nodiscard]] const std::vector<std::string>& lines() const noexcept { return lines_; }

private:
    void drawBar();
    void clearBar();

    std::string fileName_;
    std::FILE* out_;
    std::FILE* progress_;
    std::int32_t shown_ = -1;  // the value the bar shows, -1 before the first
    std::vector<std::string> lines_;
};

}  // namespace quorvel::cli
