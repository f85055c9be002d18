/*
 * Builds the closing line from the counts that are not zero, separated by commas, behind the size
 * of the batch.
 */
#include "ui/BatchTally.h"

namespace quorvel::ui {

std::string batchTallyText(const BatchTally& t) {
    std::string out = "Batch of " + std::to_string(t.files) + (t.files == 1 ? " file: " : " files: ");
    std::string parts;
    auto part = [&](std::size_t n, const char* what) {
        if (n == 0) return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(t.repaired, "repaired");
    part(t.healthy, "healthy and left alone");
    part(t.notRepaired, "not repaired (see above)");
    part(t.skipped, "left alone (see above)");
    // The file at which the batch stopped is in none of these counts: 5 files with 2 repaired
    // before the stop leave 3 not done.
    const std::size_t done = t.repaired + t.healthy + t.notRepaired + t.skipped;
    if (t.stopped) part(t.files - done, "not done: stopped, each left as it was");
    return out + (parts.empty() ? "nothing done" : parts);
}

}  // namespace quorvel::ui
