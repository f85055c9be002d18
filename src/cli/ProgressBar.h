#pragma once
// The progress bar on a terminal: "[####    ] 42 %", and once a run has lasted
// a few seconds also the bytes done of the file's, the rate and the time
// left. erase() takes the line away, leaving the cursor at its start.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvel::cli {

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // out nullptr: nothing is drawn. fileSize: the bytes the run goes through.
    ProgressBar(std::FILE* out, std::uint64_t fileSize);
    ~ProgressBar() { erase(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(std::int32_t percent);
    // Erases the bar for a line of text; redraw() puts it back.
    void erase();
    void redraw();

    // The bar's text for a value after `elapsed` (no carriage return).
    [[nodiscard]] static std::string text(std::int32_t percent, std::uint64_t fileSize, Clock::duration elapsed);

private:
    std::FILE* out_;
    std::uint64_t fileSize_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
    std::int32_t percent_ = -1;  // the value shown, -1 before the first
    bool visible_ = false;
};

// The size of the file at path, 0 when it cannot be told.
[[nodiscard]] std::uint64_t fileSizeOf(const std::string& path);

}  // namespace quorvel::cli
