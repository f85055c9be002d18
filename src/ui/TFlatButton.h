/*
 * Supplies the caption's painting to the base class; the size hint is simply the button's current
 * size.
 */
#pragma once
// A flat button with a caption.

#include "ui/FlatButtonBase.h"

class TFlatButton : public FlatButtonBase {
    Q_OBJECT
public:
    TFlatButton(const QString& caption, QWidget* parent);

    [[nodiscard]] QSize sizeHint() const override { return size(); }

protected:
    void paintContent(QPainter& p, const QRect& r, flatlook::ButtonState state) override;
};
