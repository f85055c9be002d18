#pragma once
// The window's font: 8-point "MS Sans Serif" (11 pixels high) when it is
// installed, otherwise the first close sans-serif face found, at the same
// pixel height, so that every text fits the sizes of the window's design.

#include <QFont>

[[nodiscard]] QFont formFont();
