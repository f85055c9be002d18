#pragma once
// A panel with no caption: a raised outer bevel and a lowered inner bevel,
// one pixel each, on the button face.

#include <QWidget>

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
