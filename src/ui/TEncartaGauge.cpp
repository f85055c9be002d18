/*
 * A new value is clamped, stored and painted before SetProgress() returns. Painting covers the
 * whole widget: background, frame, filled part, then the text twice, each time clipped to one side
 * of the bar's edge.
 */
#include "ui/TEncartaGauge.h"

#include <QPainter>

#include <algorithm>

TEncartaGauge::TEncartaGauge(QWidget* parent) : QWidget(parent) {
    // Every pixel is drawn here: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TEncartaGauge::SetProgress(int value) {
    value = std::clamp(value, MinValue, MaxValue);
    if (value == progress_) return;
    progress_ = value;
    repaint();
}

QRect TEncartaGauge::barRect() const { return rect().adjusted(3, 3, -3, -3); }

int TEncartaGauge::filledWidth() const {
    const QRect bar = barRect();
    // Whole pixels, rounded down: a bar 150 wide at 33 gives 49. A widget too small for the insets
    // gives 0.
    return bar.width() > 0 ? bar.width() * progress_ / 100 : 0;
}

void TEncartaGauge::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor);
    p.setPen(BorderColor);
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect bar = barRect();
    const QRect filled(bar.left(), bar.top(), filledWidth(), bar.height());
    // QRect::right() is the last column inside, so the unfilled part starts one further, without
    // gap or overlap.
    const QRect empty(filled.right() + 1, bar.top(), bar.width() - filled.width(), bar.height());
    p.fillRect(filled, ProgressColor);

    const QString text = QString::number(progress_) + QStringLiteral(" %");
    p.setFont(font());
    p.setClipRect(empty);
    p.setPen(ProgressColor);
    p.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.setClipRect(filled);
    p.setPen(BackgroundColor);
    p.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, text);
}
