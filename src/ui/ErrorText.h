#pragma once
// The text of the box that shows an error: the error's message, with "."
// appended when the message is not empty and its last character's code is
// greater than that of ".".

#include <QString>

[[nodiscard]] QString errorBoxText(const QString& message);
