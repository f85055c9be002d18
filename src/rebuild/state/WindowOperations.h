#pragma once
// The window operations the rebuild uses. The window, the command-line front
// end and the tests each implement them; the logic knows nothing else of its
// caller.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::rebuild {

class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // The text of fname, as a file-system name.
    [[nodiscard]] virtual std::string fileName() = 0;
    virtual void addLogLine(std::string_view line) = 0;
    virtual void setProgress(std::int32_t value) = 0;
    virtual void setRebuildEnabled(bool enabled) = 0;
    virtual void setStopEnabled(bool enabled) = 0;
    // Dispatches the events already queued and returns at once when there are none.
    virtual void processPendingEvents() = 0;
    virtual void clearStopRequested() = 0;
    [[nodiscard]] virtual bool stopRequested() = 0;
    // The video timing the window keeps from its inspection is not here: the
    // header patch works the audio length out from each stream's own header.
};

}  // namespace quorvel::rebuild
