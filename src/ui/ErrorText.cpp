/*
 * Turns "Disk full" into "Disk full." but leaves "Failed!" alone, as "!" has a lower code than
 * ".".
 */
#include "ui/ErrorText.h"

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
    return message;
}
