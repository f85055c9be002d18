#pragma once
// A flat read-only memo: the user can select and copy but not change its text.
// Long lines wrap at its width; each added line goes to the end, followed by a
// line break, and the view scrolls so that the newest line shows. Nothing in
// the program clears it.

#include <QPlainTextEdit>
#include <QStringList>

class TFlatMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TFlatMemo(QWidget* parent);

    void addLine(const QString& line);
    // The lines added so far, in order.
    [[nodiscard]] QStringList lines() const;
};
