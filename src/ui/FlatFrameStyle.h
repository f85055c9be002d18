#pragma once
// The style sheet of the flat text controls (edit and memo): a 1-pixel border
// in the flat look's colour, the face in the window colour while idle, white
// under the mouse or with the focus.

#include <QString>

[[nodiscard]] QString flatFrameStyleSheet(const char* className);
