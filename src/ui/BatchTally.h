#pragma once
// The count of a batch repair in the window, and its closing log line.

#include <cstddef>
#include <string>

namespace quorvel::ui {

struct BatchTally {
    std::size_t files = 0;        // in the batch
    std::size_t repaired = 0;     // "Fixed OK"
    std::size_t healthy = 0;      // left alone: nothing to repair
    std::size_t notRepaired = 0;  // the repair ended with a failure line
    std::size_t skipped = 0;      // not an AVI file with video, or one whose header is lost
    bool stopped = false;         // "Stop" ended the batch; the files after the current one were not looked at
};

// "Batch of 3 files: 2 repaired, 1 healthy and left alone".
[[nodiscard]] std::string batchTallyText(const BatchTally& t);

}  // namespace quorvel::ui
