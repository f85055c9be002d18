#pragma once
// The window operations the rebuild uses, on the main window. They live in an
// object of their own because the window's fields bear the names the
// operations have (stopRequested, videoScale, videoRate).

#include "rebuild/WindowOperations.h"

class TForm1;

class FormOperations final : public quorvel::rebuild::WindowOperations {
public:
    explicit FormOperations(TForm1& form) : form_(form) {}

    std::string fileName() override;
    void addLogLine(std::string_view line) override;
    void setProgress(std::int32_t value) override;
    void setRebuildEnabled(bool enabled) override;
    void setStopEnabled(bool enabled) override;
    void processPendingEvents() override;
    void clearStopRequested() override;
    bool stopRequested() override;
    std::int32_t videoScale() override;
    std::int32_t videoRate() override;

private:
    TForm1& form_;
};
