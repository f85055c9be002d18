#include "ui/FlatButtonBase.h"

#include <QEnterEvent>
#include <QPainter>

FlatButtonBase::FlatButtonBase(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

flatlook::ButtonState FlatButtonBase::buttonState() const {
    if (!isEnabled()) return flatlook::ButtonState::Disabled;
    if (isDown()) return flatlook::ButtonState::Pressed;
    if (hovered_) return flatlook::ButtonState::Hover;
    return flatlook::ButtonState::Idle;
}

void FlatButtonBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const flatlook::ButtonState state = buttonState();
    // The idle face, also while disabled: the active group, not the greyed one.
    flatlook::drawButtonFace(p, rect(), state, palette().color(QPalette::Active, QPalette::Base));
    QRect content = rect();
    if (state == flatlook::ButtonState::Pressed) content.translate(1, 1);
    paintContent(p, content, state);
}

void FlatButtonBase::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FlatButtonBase::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FlatButtonBase::changeEvent(QEvent* event) {
    // A button disabled under the mouse gets no leave event; it shows idle
    // again when it is enabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) hovered_ = false;
    QAbstractButton::changeEvent(event);
}
