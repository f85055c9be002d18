#pragma once
// What the flat buttons have in common: a left click pressed and released over
// the button, no keyboard focus and no shortcut, and the face of the flat look
// in its idle, hover, pressed and disabled states. Subclasses draw the content.

#include <QAbstractButton>

#include "ui/FlatLook.h"

class FlatButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    explicit FlatButtonBase(QWidget* parent);

    [[nodiscard]] flatlook::ButtonState buttonState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Draws the caption or picture into r, which is already moved one pixel
    // right and down while the button is pressed.
    virtual void paintContent(QPainter& p, const QRect& r, flatlook::ButtonState state) = 0;

private:
    bool hovered_ = false;
};
