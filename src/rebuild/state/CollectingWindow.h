#pragma once
// Window operations for a run without a window: the log lines are collected
// and everything else does nothing (no stop is ever requested).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

class CollectingWindow final : public WindowOperations {
public:
    // With keep false the lines are counted, not kept (a million of them
    // would cost tens of MiB nobody reads).
    explicit CollectingWindow(std::vector<std::string>& log, bool keep = true) : log_(log), keep_(keep) {}

    std::string file;  // the name the run opens

    std::string fileName() override { return file; }
    void addLogLine(std::string_view line) override {
        if (keep_) log_.emplace_back(line);
    }
    void setProgress(std::int32_t) override {}
    void setRebuildEnabled(bool) override {}
    void setStopEnabled(bool) override {}
    void processPendingEvents() override {}
    void clearStopRequested() override {}
    bool stopRequested() override { return false; }

private:
    std::vector<std::string>& log_;
    bool keep_;
};

}  // namespace quorvel::rebuild
