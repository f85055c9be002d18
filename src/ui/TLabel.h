#pragma once
// A label that sizes itself to its text: as wide as the text, one line of the
// font high.

#include <QLabel>

class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(const QString& caption, QWidget* parent);

    // Replaces the text and resizes the label to it.
    void setCaption(const QString& caption);
    [[nodiscard]] QString caption() const { return text(); }
};
