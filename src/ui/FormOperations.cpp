/*
 * Hands each window operation a rebuild calls to the main window's controls and fields, and lets
 * the event loop run at a limited rate in between.
 */
#include "ui/FormOperations.h"

#include <QCoreApplication>

#include "ui/Unit1.h"

std::string FormOperations::fileName() { return target_.empty() ? form_.namedFile() : target_; }

void FormOperations::addLogLine(std::string_view line) {
    form_.FlatMemo1->addUtf8Line(line);
}

void FormOperations::setProgress(std::int32_t value) { form_.jd->SetProgress(value); }

void FormOperations::setRebuildEnabled(bool enabled) { form_.rebuild->setEnabled(enabled); }

void FormOperations::setStopEnabled(bool enabled) { form_.stopbutton->setEnabled(enabled); }

void FormOperations::processPendingEvents() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < kPumpInterval) return;
    QCoreApplication::processEvents();
    // The clock is read again after the events, so that a slow handler's time does not count
    // towards the interval before the next pump.
    lastPump_ = std::chrono::steady_clock::now();
}

void FormOperations::clearStopRequested() { form_.stopRequested = false; }

bool FormOperations::stopRequested() { return form_.stopRequested; }


