/*
 * Passes log lines to the print callback, but holds back consecutive copies of an invalid-data
 * line and prints their count when the run ends. The caller must call flush() after the last line,
 * or a run still open goes uncounted.
 */
#include "cli/LogRepeats.h"

namespace quorvel::cli {

namespace {

bool isInvalidDataLine(std::string_view line) {
    constexpr std::string_view kHead = "Found invalid data at";
    constexpr std::string_view kTail = "fream";
    return line.size() > kHead.size() + kTail.size() && line.substr(0, kHead.size()) == kHead &&
           line.substr(line.size() - kTail.size()) == kTail;
}

}  // namespace

void LogRepeats::add(std::string_view line) {
    if (!repeated_.empty() && line == repeated_) {
        ++count_;
        return;
    }
    // The count of the old run has to come out before the new line.
    flush();
    print_(line);
    if (isInvalidDataLine(line)) {
        repeated_ = line;
        count_ = 1;
    }
}

void LogRepeats::flush() {
    if (count_ > 1) {
        print_("  (that line " + std::to_string(count_) +
               " times in a row: invalid data at that frame, skipped; --log full shows every line)");
    }
    repeated_.clear();
    count_ = 0;
}

}  // namespace quorvel::cli
