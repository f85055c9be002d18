/*
 * Draws a one-line progress bar that overwrites itself with a carriage return. show() limits how
 * often it draws, redraw() paints the last value again and erase() clears the line so that other
 * text can be printed. With no output stream, all three do nothing.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <sys/stat.h>

namespace quorvel::cli {

namespace {

constexpr auto kDetailsAfter = std::chrono::seconds(3);

// "1.5 GB", "320 MB", "12 kB", "512 B".
std::string bytesText(double bytes) {
    static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    std::size_t u = 0;
    while (bytes >= 1000 && u + 1 < std::size(kUnits)) {
        bytes /= 1000;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, bytes < 10 && u > 0 ? "%.1f %s" : "%.0f %s", bytes, kUnits[u]);
    return buf;
}

// Rounds to the nearest second first, so 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string durationText(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    }
    return buf;
}

}  // namespace

std::uint64_t fileSizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0;
}

ProgressBar::ProgressBar(std::FILE* out, std::uint64_t fileSize) : out_(out), fileSize_(fileSize) {}

std::string ProgressBar::text(std::int32_t percent, std::uint64_t fileSize, Clock::duration elapsed) {
    constexpr int kWidth = 30;
    percent = std::clamp<std::int32_t>(percent, 0, 100);
    const int filled = percent * kWidth / 100;
    std::string t = "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kWidth - filled), ' ') + "] " +
                    std::to_string(percent) + " %";
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The zero checks also protect the divisions below: with no bytes done the rate would be 0.
    if (elapsed < kDetailsAfter || fileSize == 0 || percent == 0) return t;
    const double done = double(fileSize) * percent / 100;
    const double rate = done / seconds;
    t += "  " + bytesText(done) + " of " + bytesText(double(fileSize)) + ", " + bytesText(rate) + "/s";
    // For 1 GB at 25 % after 10 seconds the rate is 25 MB/s, and the 750 MB to go give "0:30
    // left".
    if (percent < 100) t += ", " + durationText((double(fileSize) - done) / rate) + " left";
    return t;
}

void ProgressBar::show(std::int32_t percent) {
    if (!out_) return;
    percent = std::clamp<std::int32_t>(percent, 0, 100);
    const Clock::time_point now = Clock::now();
    // A new value, or the details' clock moving on: at most a few draws a second.
    if (percent == percent_ && now - drawn_ < std::chrono::milliseconds(500)) return;
    percent_ = percent;
    drawn_ = now;
    redraw();
}

void ProgressBar::redraw() {
    if (!out_ || percent_ < 0) return;
    // The escape sequence clears what a longer earlier line left to the right.
    const std::string line = "\r" + text(percent_, fileSize_, Clock::now() - start_) + "\033[K";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    visible_ = true;
}

void ProgressBar::erase() {
    if (!out_ || !visible_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    visible_ = false;
}

}  // namespace quorvel::cli
