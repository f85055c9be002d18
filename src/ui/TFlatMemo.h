#pragma once
// A flat read-only memo: the user can select and copy but not change its text.
// Long lines wrap at its width; each added line goes to the end and the view
// scrolls so that the newest line shows. Nothing in the program clears it.
//
// It is a view over a store of its lines, not a text document: adding a line
// stores its bytes and asks for one later pass, from the event loop, that sets
// the scroll bar and repaints, however many lines come before that pass runs;
// while lines pour in, such passes come at most once a frame interval. Only
// the lines in view are laid out and drawn. The vertical scroll bar counts
// lines: its value is the line at the top of the view.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QKeySequence>
#include <QStringList>
#include <QTextLayout>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "ui/LogLineStore.h"

class QMenu;

class TFlatMemo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TFlatMemo(QWidget* parent);

    // A line given as UTF-8 bytes, as the logic writes them.
    void addUtf8Line(std::string_view utf8);
    void addLine(const QString& line);

    [[nodiscard]] qsizetype lineCount() const noexcept { return qsizetype(store_.size()); }
    [[nodiscard]] QString line(qsizetype index) const { return store_.line(std::size_t(index)); }
    // The lines added so far, in order.
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] bool isReadOnly() const noexcept { return true; }

    void selectAll();
    // The selected text, its lines joined by line breaks. The mouse selects,
    // and the cursor keys with Shift, from the text cursor on.
    [[nodiscard]] QString selectedText() const;
    void copy() const;

    // The context menu: "Copy" and "Select All", then what the owner adds.
    void fillContextMenu(QMenu& menu);
    // Called last by fillContextMenu, each time the menu is about to show.
    void setContextMenuExtension(std::function<void(QMenu&)> extend) { extendMenu_ = std::move(extend); }

    // Where line index shows in the viewport, or an empty rectangle when it
    // is not in view.
    [[nodiscard]] QRect lineRect(qsizetype index) const;
    // How many rows line index takes at the memo's width.
    [[nodiscard]] int rowCount(qsizetype index) const;
    // How often the lines have been drawn.
    [[nodiscard]] int paintCount() const noexcept { return paintCount_; }

    // The least time between two passes that show new lines.
    static constexpr std::chrono::milliseconds kFrameInterval{16};

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A place in the text: a line and a character offset in it.
    struct TextPos {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const TextPos&) const = default;
    };

    // Line index laid out at the memo's width. The layouts of the lines near
    // the view are kept until the width or the font changes or the view moves
    // away, so that setting the scroll bar and drawing lay out each line once.
    [[nodiscard]] const QTextLayout& laidOut(qsizetype index) const;
    [[nodiscard]] qreal lineHeight(qsizetype index) const;
    // Forgets the layouts of the lines far from the view.
    void pruneLayouts(qsizetype top) const;
    // The top line of the view whose last whole line is bottomLine.
    [[nodiscard]] qsizetype pageTopEndingAt(qsizetype bottomLine) const;
    // The top line when the newest line shows.
    [[nodiscard]] qsizetype lastPageTop() const;
    struct CursorMove;
    // Where a cursor key moves the cursor from.
    [[nodiscard]] TextPos moved(TextPos from, QKeySequence::StandardKey key) const;
    // Scrolls as little as it takes to show line index whole.
    void showLine(qsizetype index);
    [[nodiscard]] qsizetype topLine() const;
    [[nodiscard]] TextPos posAt(QPoint point) const;
    [[nodiscard]] bool hasSelection() const noexcept { return anchor_ != cursor_; }

    void scheduleSync();
    // Sets the scroll bar to the lines stored, follows the newest line when
    // lines came since the last pass, and repaints.
    void sync();
    void setPrimarySelection() const;

    LogLineStore store_;
    QTextOption option_;
    mutable std::map<qsizetype, std::unique_ptr<QTextLayout>> layouts_;
    mutable int layoutWidth_ = -1;
    mutable QFont layoutFont_;
    TextPos anchor_;
    TextPos cursor_;
    bool selecting_ = false;
    bool syncPending_ = false;
    QBasicTimer frameTimer_;  // runs while a pass waits for the frame interval to end
    std::chrono::steady_clock::time_point lastSync_{};
    bool linesAdded_ = false;
    int paintCount_ = 0;
    std::function<void(QMenu&)> extendMenu_;
};
