#pragma once
// The window operations for a terminal: log lines go to stdout as they come
// (repeats of one invalid-data line collapsed unless every line is asked
// for), the gauge to a progress bar when stdout is a terminal, and
// SIGINT/SIGTERM is the stop request.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/LogRepeats.h"
#include "cli/ProgressBar.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::cli {

// Installs the SIGINT/SIGTERM handlers that set the stop flag.
void installStopSignals();
[[nodiscard]] bool stopSignalled() noexcept;

struct ConsoleOutput {
    std::FILE* log = nullptr;  // nullptr: the lines are only kept, for lines()
    std::FILE* bar = nullptr;  // nullptr: no progress bar
    bool everyLine = false;    // --log full: no repeats collapsed
};

class ConsoleWindow final : public rebuild::WindowOperations {
public:
    ConsoleWindow(std::string fileName, ConsoleOutput output);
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
    // Ends the log: a run of repeats is told and the bar erased.
    void finish();

private:
    void print(std::string_view line);

    std::string fileName_;
    ConsoleOutput output_;
    ProgressBar bar_;
    LogRepeats repeats_;
    std::vector<std::string> lines_;
};

}  // namespace quorvel::cli
