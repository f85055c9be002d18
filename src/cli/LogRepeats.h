#pragma once
// The terminal's log: a run of identical "Found invalid data at...fream"
// lines (one frame number) prints its first line as it is, and when the run
// ends one line that says how many there were. Every other line passes as it
// is. The JSON log and the window's log keep every line.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::cli {

class LogRepeats {
public:
    using Print = std::function<void(std::string_view line)>;

    explicit LogRepeats(Print print) : print_(std::move(print)) {}

    void add(std::string_view line);
    // Ends a run of repeats, at the end of the log.
    void flush();

private:
    Print print_;
    std::string repeated_;     // the line of the run under way; empty when none
    std::uint64_t count_ = 0;  // its lines so far
};

}  // namespace quorvel::cli
