#pragma once
// The colours and edges the flat controls share.

#include <QColor>
#include <QPainter>
#include <QRect>

namespace flatlook {

inline const QColor kBorder{160, 150, 131};
inline const QColor kHoverFace{235, 234, 225};
inline const QColor kPressedFace{217, 214, 197};
inline const QColor kFocusFace{Qt::white};
inline const QColor kHighlight{Qt::white};
inline const QColor kDarkEdge{Qt::black};
inline const QColor kShadow{128, 128, 128};  // the grey of a bevel's dark side and of greyed text

enum class ButtonState { Idle, Hover, Pressed, Disabled };

// A 1-pixel frame on the outer pixels of r: topLeft on the top and left
// edges, bottomRight on the bottom and right edges.
void drawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight);

// The face and frame of a flat button in the given state; windowColour is the
// idle face.
void drawButtonFace(QPainter& p, const QRect& r, ButtonState state, const QColor& windowColour);

}  // namespace flatlook
