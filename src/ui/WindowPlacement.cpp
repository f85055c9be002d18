/*
 * Clamps the wanted corner on each axis separately; an empty area leaves it unchanged.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>

namespace quorvel::ui {

QPoint placeInside(QPoint design, QSize frame, const QRect& available) {
    if (available.isEmpty()) return design;
    auto along = [](int want, int size, int low, int extent) {
        const int high = low + extent - size;  // the last start that still fits
        // The outer max wins for an oversized frame: low 0, extent 800, size 1000 give high -200
        // and start 0.
        return std::max(low, std::min(want, high));
    };
    return {along(design.x(), frame.width(), available.x(), available.width()),
            along(design.y(), frame.height(), available.y(), available.height())};
}

}  // namespace quorvel::ui
