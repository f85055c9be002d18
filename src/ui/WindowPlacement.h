#pragma once
// Where the window opens: at the design's position where the whole window,
// its frame included, fits in the screen's available area; otherwise moved
// just far enough to lie inside it (to its top-left where it is larger).

#include <QPoint>
#include <QRect>

namespace quorvel::ui {

inline constexpr QPoint kDesignPosition{361, 235};

// The top-left corner for a window whose frame is `frame` big, `design`
// wanted, on a screen whose available area is `available`.
[[nodiscard]] QPoint placeInside(QPoint design, QSize frame, const QRect& available);

}  // namespace quorvel::ui
