#pragma once
// Window operations for a run without a window: the log lines are collected,
// the video scale and rate are what the caller set, and everything else does
// nothing (no stop is ever requested).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

class CollectingWindow final : public WindowOperations {
public:
    explicit CollectingWindow(std::vector<std::string>& log) : log_(log) {}

    std::int32_t scale = 0;
    std::int32_t rate = 0;
    std::string file;  // the name the run opens

    std::string fileName() override { return file; }
    void addLogLine(std::string_view line) override { log_.emplace_back(line); }
    void setProgress(std::int32_t) override {}
    void setRebuildEnabled(bool) override {}
    void setStopEnabled(bool) override {}
    void processPendingEvents() override {}
    void clearStopRequested() override {}
    bool stopRequested() override { return false; }
    std::int32_t videoScale() override { return scale; }
    std::int32_t videoRate() override { return rate; }

private:
    std::vector<std::string>& log_;
};

}  // namespace quorvel::rebuild
