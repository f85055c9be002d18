#pragma once
// The window's icon, a play symbol in a frame, drawn at any square size
// (16 x 16 is the window's own; the larger ones are for the desktop).

#include <QIcon>
#include <QImage>

[[nodiscard]] QImage windowIconImage(int size);
[[nodiscard]] QIcon quorvelIcon();
