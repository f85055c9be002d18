#include "ui/FolderPicture.h"

#include <QPainter>
#include <QPolygon>

QImage openFolderPicture() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QColor outline(96, 72, 0);
    // The back of the folder with its tab.
    p.setPen(outline);
    p.setBrush(QColor(232, 192, 72));
    p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(5, 3), QPoint(6, 4), QPoint(12, 4), QPoint(12, 13), QPoint(1, 13)}));
    // A sheet of paper sticking out.
    p.setBrush(Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(3, 5, 8, 5);
    // The open front, tilted.
    p.setPen(outline);
    p.setBrush(QColor(248, 216, 112));
    p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(12, 13), QPoint(1, 13)}));
    return image;
}

QImage greyedPicture(const QImage& picture) {
    QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int a = qAlpha(line[x]);
            if (a == 0) continue;
            // Light grey, keeping a trace of the shape's shading.
            const int v = 160 + qGray(line[x]) / 4;
            line[x] = qRgba(v, v, v, a);
        }
    }
    return grey;
}
