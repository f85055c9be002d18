#include "ui/FormFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

QFont formFont() {
    // Faces with about the widths of the design's face, closest first.
    static const QStringList candidates{
        QStringLiteral("MS Sans Serif"),   QStringLiteral("Microsoft Sans Serif"),
        QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
        QStringLiteral("Arial"),           QStringLiteral("Nimbus Sans"),
        QStringLiteral("DejaVu Sans"),
    };
    const QStringList installed = QFontDatabase::families();
    QFont font;
    for (const QString& family : candidates) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // A wider face is drawn a little tighter until the labels' texts have the
    // widths they have in the design's face.
    for (qreal spacing = 0; spacing >= -1.0; spacing -= 0.125) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(QStringLiteral("File Format:")) <= 54 &&
            metrics.horizontalAdvance(QStringLiteral("Video Length:")) <= 66) {
            break;
        }
    }
    return font;
}
