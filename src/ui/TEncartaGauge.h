#pragma once
// A progress gauge: a bar inset 3 pixels in a 1-pixel frame, filled from the
// left by Progress hundredths of its width, with "N %" centred on it in two
// colours split at the bar's edge. Setting the progress clamps it to 0..100 and
// redraws at once when the value changes, without waiting for the event loop.

#include <QColor>
#include <QWidget>

class TEncartaGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinValue = 0;
    static constexpr int MaxValue = 100;

    explicit TEncartaGauge(QWidget* parent);

    void SetProgress(int value);
    [[nodiscard]] int Progress() const noexcept { return progress_; }
    // The width of the bar's filled part, in pixels.
    [[nodiscard]] int filledWidth() const;
    // How many times the gauge has painted itself.
    [[nodiscard]] int paintCount() const noexcept { return paintCount_; }

    QColor ProgressColor{51, 102, 153};
    QColor BackgroundColor{239, 233, 224};
    QColor BorderColor{Qt::black};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QRect barRect() const;

    int progress_ = MinValue;
    int paintCount_ = 0;
};
