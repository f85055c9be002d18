#pragma once
// The window operations the rebuild uses, on the main window. They live in an
// object of their own because the window's field stopRequested bears the
// name of an operation.

#include <chrono>
#include <string>

#include "rebuild/state/WindowOperations.h"

class TForm1;

class FormOperations final : public quorvel::rebuild::WindowOperations {
public:
    explicit FormOperations(TForm1& form) : form_(form) {}
    // A run on another file than the one fname names (a batch, a save-as copy).
    FormOperations(TForm1& form, std::string target) : form_(form), target_(std::move(target)) {}

    std::string fileName() override;
    void addLogLine(std::string_view line) override;
    void setProgress(std::int32_t value) override;
    void setRebuildEnabled(bool enabled) override;
    void setStopEnabled(bool enabled) override;
    void processPendingEvents() override;
    void clearStopRequested() override;
    bool stopRequested() override;

    // How long the scan goes without letting events through: a pass with
    // nothing due costs a clock read instead of a trip through the event loop.
    static constexpr std::chrono::microseconds kPumpInterval{1000};

private:
    TForm1& form_;
    std::string target_;  // empty: the file fname names
    std::chrono::steady_clock::time_point lastPump_{};  // the epoch: the first pass pumps
};
