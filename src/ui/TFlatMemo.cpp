#include "ui/TFlatMemo.h"

#include <QScrollBar>
#include <QTextCursor>

#include "ui/FlatFrameStyle.h"

TFlatMemo::TFlatMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setStyleSheet(flatFrameStyleSheet("TFlatMemo"));
    setAttribute(Qt::WA_Hover);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
}

void TFlatMemo::addLine(const QString& line) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + QLatin1Char('\n'));
    setTextCursor(cursor);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList TFlatMemo::lines() const {
    QStringList all = toPlainText().split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.last().isEmpty()) all.removeLast();
    return all;
}
