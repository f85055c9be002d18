/*
 * Ties the label's size to its caption, from construction on.
 */
#include "ui/TLabel.h"

#include <QFontMetrics>

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(parent) {
    // Plain text keeps markup characters literal, so what shows matches the measured width.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setCaption(caption);
}

void TLabel::setCaption(const QString& caption) {
    setText(caption);
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(caption), metrics.height());
}
