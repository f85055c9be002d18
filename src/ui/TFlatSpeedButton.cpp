/*
 * Centres one of two pictures, unscaled, in the rectangle paintContent is given.
 */
#include "ui/TFlatSpeedButton.h"

#include <QPainter>

TFlatSpeedButton::TFlatSpeedButton(const QImage& picture, const QImage& disabledPicture, QWidget* parent)
    : FlatButtonBase(parent), picture_(picture), disabledPicture_(disabledPicture) {}

void TFlatSpeedButton::paintContent(QPainter& p, const QRect& r, flatlook::ButtonState state) {
    const QImage& image = state == flatlook::ButtonState::Disabled ? disabledPicture_ : picture_;
    // With r 25 wide and a picture 16 wide the offset is 9 / 2 = 4, so the odd pixel falls on the
    // right.
    const QPoint at(r.left() + (r.width() - image.width()) / 2, r.top() + (r.height() - image.height()) / 2);
    p.drawImage(at, image);
}
