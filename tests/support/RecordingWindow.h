#pragma once
// Window operations that record what the rebuild did to them, for tests.

#include <functional>
#include <string>
#include <vector>

#include "rebuild/state/WindowOperations.h"

namespace quorvel::test {

class RecordingWindow final : public rebuild::WindowOperations {
public:
    std::string name;

    std::vector<std::string> log;
    std::vector<std::int32_t> progress;  // every value set, in order
    bool rebuildEnabled = false;
    bool stopEnabled = false;
    bool stopFlag = false;
    int pumps = 0;
    // Called on each pass of the event pump, with its number from 1.
    std::function<void(RecordingWindow&, int)> onPump;

    std::string fileName() override { return name; }
    void addLogLine(std::string_view line) override { log.emplace_back(line); }
    void setProgress(std::int32_t value) override { progress.push_back(value); }
    void setRebuildEnabled(bool enabled) override { rebuildEnabled = enabled; }
    void setStopEnabled(bool enabled) override { stopEnabled = enabled; }
    void processPendingEvents() override;
    void clearStopRequested() override { stopFlag = false; }
    bool stopRequested() override { return stopFlag; }
};

}  // namespace quorvel::test
