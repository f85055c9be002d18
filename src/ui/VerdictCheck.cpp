/*
 * Runs one file check at a time: start ends the previous one, then either calls done before
 * returning or leaves the work to a thread, whose report comes back as a queued call.
 */
#include "ui/VerdictCheck.h"

#include <QMetaObject>

#include <filesystem>
#include <system_error>

namespace quorvel::ui {

VerdictCheck::VerdictCheck(QObject* parent) : QObject(parent) {}

VerdictCheck::~VerdictCheck() { cancel(); }

void VerdictCheck::cancel() {
    // A report may already be queued when the join returns; the new number makes it stale.
    ++generation_;
    pending_ = false;
    stop_->store(true);
    if (worker_.joinable()) worker_.join();
}

void VerdictCheck::start(const std::string& path, Done done) {
    cancel();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A file whose size cannot be read is checked inline too, so done still gets a report.
    if (error || size <= kInlineLimit) {
        done(rebuild::checkFile(path, {}, {}, false));
        return;
    }
    // A new flag for each thread: cancel left the old one true, which would stop this check at
    // once.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    pending_ = true;
    const std::uint64_t generation = generation_;
    worker_ = std::thread([this, path, done = std::move(done), generation, stop = stop_] {
        rebuild::CheckReport report = rebuild::checkFile(path, [stop] { return stop->load(); }, {}, false);
        if (stop->load()) return;
        // Delivered on the window's thread; dropped when a newer check or a
        // cancel came meanwhile (this object outlives the thread: it joins it).
        QMetaObject::invokeMethod(
            this, [this, done, generation, report = std::move(report)] {
                if (generation != generation_) return;
                pending_ = false;
                done(report);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quorvel::ui
