/*
 * Counts the pump pass, then calls the test's hook if set.
 */
#include "support/RecordingWindow.h"

namespace quorvel::test {

void RecordingWindow::processPendingEvents() {
    ++pumps;
    if (onPump) onPump(*this, pumps);
}

}  // namespace quorvel::test
