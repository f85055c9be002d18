/*
 * Paints the face first, then both edges over it.
 */
#include "ui/TPanel.h"

#include <QPainter>

#include "ui/FlatLook.h"

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    flatlook::drawEdge(p, rect(), flatlook::kHighlight, flatlook::kShadow);
    // Inset one pixel a side: a 241 x 67 panel gets a 239 x 65 inner edge.
    flatlook::drawEdge(p, rect().adjusted(1, 1, -1, -1), flatlook::kShadow, flatlook::kHighlight);
}
