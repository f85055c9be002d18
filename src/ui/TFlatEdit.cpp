#include "ui/TFlatEdit.h"

#include "ui/FlatFrameStyle.h"

TFlatEdit::TFlatEdit(QWidget* parent) : QLineEdit(parent) {
    // QLineEdit keeps one more pixel of its own inside the padding: the
    // 2-pixel margin of the flat look.
    setStyleSheet(flatFrameStyleSheet("TFlatEdit"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}
