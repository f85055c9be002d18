/*
 * Paints flat faces and their frames as plain rectangle fills; drawButtonFace fills the face
 * first, because drawEdge paints over its outer pixels.
 */
#include "ui/FlatLook.h"

namespace flatlook {

// The later strips win where they meet: the top right and bottom left pixels end up in
// bottomRight.
void drawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

void drawButtonFace(QPainter& p, const QRect& r, ButtonState state, const QColor& windowColour) {
    switch (state) {
        case ButtonState::Hover:
            p.fillRect(r, kHoverFace);
            drawEdge(p, r, kHighlight, kDarkEdge);
            break;
        case ButtonState::Pressed:
            p.fillRect(r, kPressedFace);
            // Hover's edge colours swapped, which makes the button look sunken instead of raised.
            drawEdge(p, r, kDarkEdge, kHighlight);
            break;
        case ButtonState::Idle:
        case ButtonState::Disabled:
            p.fillRect(r, windowColour);
            drawEdge(p, r, kBorder, kBorder);
            break;
    }
}

}  // namespace flatlook
