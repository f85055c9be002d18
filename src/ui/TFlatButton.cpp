#include "ui/TFlatButton.h"

#include <QPainter>

TFlatButton::TFlatButton(const QString& caption, QWidget* parent) : FlatButtonBase(parent) {
    // setText would turn an '&' into a shortcut; the captions carry none.
    setText(caption);
}

void TFlatButton::paintContent(QPainter& p, const QRect& r, flatlook::ButtonState state) {
    p.setFont(font());
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (state == flatlook::ButtonState::Disabled) {
        // The engraved grey of a disabled caption: a white copy one pixel lower right.
        p.setPen(flatlook::kHighlight);
        p.drawText(r.translated(1, 1), flags, text());
        p.setPen(flatlook::kShadow);
    } else {
        p.setPen(palette().color(QPalette::WindowText));
    }
    p.drawText(r, flags, text());
}
