#pragma once
// A flat single-line edit: a 1-pixel border around a 2-pixel margin, the face
// in the window colour while idle and white while it has the focus or the
// mouse is over it. Its change event is QLineEdit::textChanged, which fires
// once for every change of the text and not when the text is set to what it
// already holds.

#include <QLineEdit>

class TFlatEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFlatEdit(QWidget* parent);
};
