#pragma once
// A flat button that shows a picture instead of a caption, with a second,
// greyed picture while it is disabled.

#include <QImage>

#include "ui/FlatButtonBase.h"

class TFlatSpeedButton : public FlatButtonBase {
    Q_OBJECT
public:
    TFlatSpeedButton(const QImage& picture, const QImage& disabledPicture, QWidget* parent);

    [[nodiscard]] QSize sizeHint() const override { return size(); }

protected:
    void paintContent(QPainter& p, const QRect& r, flatlook::ButtonState state) override;

private:
    QImage picture_;
    QImage disabledPicture_;
};
