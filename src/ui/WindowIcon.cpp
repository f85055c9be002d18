/*
 * Draws the icon on a grid of 16 units scaled to the asked size; quorvelIcon gathers three such
 * sizes.
 */
#include "ui/WindowIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

QImage windowIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    // Size 48 gives s = 3, so the one-unit border is 3 pixels wide.
    const qreal s = size / 16.0;
    // The frame: a dark border around a film-grey face.
    p.setPen(QPen(QColor(24, 40, 64), s));
    p.setBrush(QColor(51, 102, 153));
    // The pen straddles the outline, so the half-unit inset makes the border span 0 to 16 units
    // across without clipping.
    p.drawRect(QRectF(0.5 * s, 1.5 * s, 15 * s, 13 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(239, 233, 224));
    p.drawRect(QRectF(2 * s, 3 * s, 12 * s, 10 * s));
    // The play symbol.
    p.setBrush(QColor(51, 102, 153));
    p.drawPolygon(QPolygonF({QPointF(5 * s, 4.5 * s), QPointF(12 * s, 8 * s), QPointF(5 * s, 11.5 * s)}));
    return image;
}

QIcon quorvelIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(QPixmap::fromImage(windowIconImage(size)));
    return icon;
}
