#pragma once
// The check behind the panel's verdict line, run so that typing never waits
// for it: a small file is checked at once, a larger one on a thread of its
// own whose report comes back through the event loop. Only the newest
// check's report is handed on; a check is cancelled (and waited for, so that
// its shared lock on the file is gone) before a repair or an undo starts.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "rebuild/check/RepairCheck.h"

namespace quorvel::ui {

class VerdictCheck : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const rebuild::CheckReport&)>;

    explicit VerdictCheck(QObject* parent);
    ~VerdictCheck() override;

    // Cancels the running check and checks path; `done` gets the report on
    // the window's thread (before start returns for a small file).
    void start(const std::string& path, Done done);
    // Stops the running check and waits until it has ended; its report is dropped.
    void cancel();
    // Whether a report is still to come (from the thread, through the event loop).
    [[nodiscard]] bool running() const noexcept { return pending_; }

    // Files up to this size are checked at once: tens of milliseconds at most.
    static constexpr std::uint64_t kInlineLimit = std::uint64_t(4) << 20;

private:
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t generation_ = 0;  // of the newest check; older reports are dropped
    bool pending_ = false;          // the newest check's report has not been handed on yet
};

}  // namespace quorvel::ui
