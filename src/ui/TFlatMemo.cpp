/*
 * Adding a line stores its bytes and posts one event; that event, or a timer when the last pass
 * was too recent, runs sync(), which sets the scroll range and asks for a repaint. Painting, hit
 * testing and page computation all take their wrapped lines from laidOut(), a cache by line index
 * that holds for one width and font. The selection is the pair anchor_ and cursor_, equal when
 * nothing is selected, and mouse, keys and copying share it. Stored lines are not changed or
 * removed, so a line index stays good once its line exists.
 */
#include "ui/TFlatMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

#include "ui/FlatFrameStyle.h"

namespace {

// The space between the frame and the text, on every side.
constexpr int kMargin = 4;

// Qt hands out the number at run time, so it does not collide with other event types registered
// this way.
const QEvent::Type kSyncEvent = QEvent::Type(QEvent::registerEventType());

}  // namespace

TFlatMemo::TFlatMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    setStyleSheet(flatFrameStyleSheet("TFlatMemo"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // With the bar always present, the viewport's width does not depend on how many lines there
    // are, so the text does not wrap anew when the first page fills up.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    verticalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setSingleStep(1);
}

void TFlatMemo::addUtf8Line(std::string_view utf8) {
    store_.append(utf8);
    linesAdded_ = true;
    scheduleSync();
}

void TFlatMemo::addLine(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    addUtf8Line(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QStringList TFlatMemo::lines() const {
    QStringList all;
    all.reserve(lineCount());
    for (qsizetype i = 0; i < lineCount(); ++i) all << line(i);
    return all;
}

void TFlatMemo::scheduleSync() {
    // One request is enough: a queued event or a running timer will lead to a pass that takes in
    // everything stored by then.
    if (syncPending_ || frameTimer_.isActive()) return;
    syncPending_ = true;
    QCoreApplication::postEvent(this, new QEvent(kSyncEvent));
}

bool TFlatMemo::event(QEvent* event) {
    if (event->type() != kSyncEvent) return QAbstractScrollArea::event(event);
    // Cleared before the pass, so that a line added afterwards can ask for the next one.
    syncPending_ = false;
    const auto since = std::chrono::steady_clock::now() - lastSync_;
    if (since >= kFrameInterval) {
        sync();
    } else if (!frameTimer_.isActive()) {
        // Rounded up to whole milliseconds: 5.3 ms after the last pass, 10.7 ms remain and the
        // timer gets 11. Rounding down would bring the pass before the interval is over.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kFrameInterval - since);
        frameTimer_.start(int(wait.count()), Qt::PreciseTimer, this);
    }
    return true;
}

void TFlatMemo::timerEvent(QTimerEvent* event) {
    if (event->timerId() != frameTimer_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    // A QBasicTimer repeats until stopped. Left running, it would also make scheduleSync() turn
    // down every later request.
    frameTimer_.stop();
    sync();
}

void TFlatMemo::sync() {
    lastSync_ = std::chrono::steady_clock::now();
    // The bar's value is compared with its maximum before setRange() below changes that maximum;
    // afterwards, a view at the old end would no longer count as being at the end.
    QScrollBar* bar = verticalScrollBar();
    // A view that showed the newest line goes on showing it, also after a resize.
    const bool follow = linesAdded_ || bar->value() == bar->maximum();
    const qsizetype last = lastPageTop();
    const int rowHeight = std::max(1, fontMetrics().lineSpacing());
    bar->setPageStep(std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight));
    // The scroll bar counts in int while line indexes are wider, so the range is capped instead of
    // wrapping to a negative number.
    bar->setRange(0, int(std::min<qsizetype>(last, std::numeric_limits<int>::max())));
    if (follow) bar->setValue(bar->maximum());
    // Without a selection the text cursor stays behind the newest line.
    if (linesAdded_ && !hasSelection() && lineCount() > 0) {
        cursor_ = anchor_ = {lineCount() - 1, line(lineCount() - 1).size()};
    }
    linesAdded_ = false;
    pruneLayouts(topLine());  // also when nothing is drawn, a hidden window
    viewport()->update();
}

// The reference points into the cache. Laying out other lines leaves it good, as std::map does not
// move its entries, but a changed width or font, or pruneLayouts(), can destroy the layout behind
// it.
const QTextLayout& TFlatMemo::laidOut(qsizetype index) const {
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    // Every row break depends on the width and the font, so a change of either drops all the
    // layouts and not just this one.
    if (width != layoutWidth_ || font() != layoutFont_) {
        layouts_.clear();
        layoutWidth_ = width;
        layoutFont_ = font();
    }
    // On a miss, operator[] adds an empty entry, which is filled below.
    std::unique_ptr<QTextLayout>& cached = layouts_[index];
    if (cached) return *cached;
    cached = std::make_unique<QTextLayout>(line(index), layoutFont_);
    cached->setTextOption(option_);
    qreal height = 0;
    cached->beginLayout();
    // Each row needs its width before the next is created, because that is what decides where the
    // next one starts. Rows are stacked by hand: with 15-pixel rows they lie at 0, 15 and 30. An
    // empty line still gets one row, so it keeps its height in the view.
    for (QTextLine row = cached->createLine(); row.isValid(); row = cached->createLine()) {
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        row.setPosition(QPointF(0, height));
        height += row.height();
    }
    cached->endLayout();
    return *cached;
}

qreal TFlatMemo::lineHeight(qsizetype index) const { return laidOut(index).boundingRect().height(); }

void TFlatMemo::pruneLayouts(qsizetype top) const {
    // Room for a page above and below the view, whatever the lines' heights.
    const qsizetype keep = 2 * std::max(1, verticalScrollBar()->pageStep()) + 8;
    layouts_.erase(layouts_.begin(), layouts_.lower_bound(top - keep));
    layouts_.erase(layouts_.upper_bound(top + 2 * keep), layouts_.end());
}

int TFlatMemo::rowCount(qsizetype index) const {
    if (index < 0 || index >= lineCount()) return 0;
    return laidOut(index).lineCount();
}

qsizetype TFlatMemo::pageTopEndingAt(qsizetype bottomLine) const {
    const qreal room = viewport()->height() - 2 * kMargin;
    qreal used = 0;
    for (qsizetype i = bottomLine; i >= 0; --i) {
        used += lineHeight(i);
        if (used > room) return std::min(i + 1, bottomLine);
    }
    return 0;
}

qsizetype TFlatMemo::lastPageTop() const { return lineCount() == 0 ? 0 : pageTopEndingAt(lineCount() - 1); }

qsizetype TFlatMemo::topLine() const { return std::min<qsizetype>(verticalScrollBar()->value(), lineCount()); }

QRect TFlatMemo::lineRect(qsizetype index) const {
    const int bottom = viewport()->height();
    qreal y = kMargin;
    for (qsizetype i = topLine(); i < lineCount() && y < bottom; ++i) {
        const qreal h = lineHeight(i);
        if (i == index) return QRectF(kMargin, y, viewport()->width() - 2 * kMargin, h).toAlignedRect();
        y += h;
    }
    return {};
}

void TFlatMemo::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    // TextPos compares by line, then by column, so these are the start and end of the selection
    // whichever way it was made.
    const TextPos from = std::min(anchor_, cursor_);
    const TextPos to = std::max(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));

    if (lineCount() == 0 && hasFocus()) {
        // The text cursor of the empty log.
        QTextLayout empty(QString(), font());
        empty.beginLayout();
        empty.createLine().setLeadingIncluded(true);
        empty.endLayout();
        empty.drawCursor(&painter, QPointF(kMargin, kMargin), 0);
    }
    const int bottom = viewport()->height();
    qreal y = kMargin;
    for (qsizetype i = topLine(); i < lineCount() && y < bottom; ++i) {
        const QTextLayout& layout = laidOut(i);
        const qreal h = lineHeight(i);
        QList<QTextLayout::FormatRange> selections;
        if (hasSelection() && i >= from.line && i <= to.line) {
            const qsizetype begin = i == from.line ? from.column : 0;
            // A selection that goes on to the next line covers the line break too.
            const qsizetype end = i == to.line ? to.column : layout.text().size() + 1;
            // A selection ending at column 0 of this line covers nothing in it and gets no range.
            if (end > begin) selections.append({int(begin), int(end - begin), selected});
        }
        layout.draw(&painter, QPointF(kMargin, y), selections);
        if (hasFocus() && i == cursor_.line) layout.drawCursor(&painter, QPointF(kMargin, y), int(cursor_.column));
        y += h;
    }
    // Scrolling repaints without a pass of sync(), so the layouts gathered on the way have to be
    // dropped here as well.
    pruneLayouts(topLine());
}

void TFlatMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width wraps the lines anew and a new height changes the page, so the scroll range has
    // to be worked out again; the request is throttled like that of an added line.
    scheduleSync();
}

void TFlatMemo::scrollContentsBy(int, int) { viewport()->update(); }

// Turns a viewport point into a text position, and gives one for points outside the text too:
// above the first row it is the start of the top line, below everything the end of the last line.
// The walk does not stop at the viewport's bottom, so a drag below the edge reaches lines not yet
// in view.
TFlatMemo::TextPos TFlatMemo::posAt(QPoint point) const {
    if (lineCount() == 0) return {};
    qsizetype i = topLine();
    if (point.y() < kMargin) return {i, 0};
    qreal y = kMargin;
    for (; i < lineCount(); ++i) {
        const QTextLayout& layout = laidOut(i);
        const qreal h = lineHeight(i);
        if (point.y() < y + h) {
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine row = layout.lineAt(r);
                // Row positions are relative to their line's top, hence the added y. The last row
                // takes whatever the rows before it did not, so a line that was hit always yields
                // a position.
                if (point.y() < y + row.y() + row.height() || r + 1 == layout.lineCount()) {
                    return {i, row.xToCursor(point.x() - kMargin)};
                }
            }
        }
        y += h;
    }
    return {lineCount() - 1, line(lineCount() - 1).size()};
}

void TFlatMemo::selectAll() {
    if (lineCount() == 0) return;
    anchor_ = {};
    cursor_ = {lineCount() - 1, line(lineCount() - 1).size()};
    viewport()->update();
    setPrimarySelection();
}

QString TFlatMemo::selectedText() const {
    if (!hasSelection()) return {};
    const TextPos from = std::min(anchor_, cursor_);
    const TextPos to = std::max(anchor_, cursor_);
    if (from.line == to.line) return line(from.line).mid(from.column, to.column - from.column);
    QString text = line(from.line).mid(from.column);
    for (qsizetype i = from.line + 1; i < to.line; ++i) {
        text += QLatin1Char('\n');
        text += line(i);
    }
    text += QLatin1Char('\n');
    text += line(to.line).left(to.column);
    return text;
}

void TFlatMemo::copy() const {
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

void TFlatMemo::setPrimarySelection() const {
    QClipboard* clipboard = QApplication::clipboard();
    // The primary selection, pasted with the middle button on X11, does not exist on every
    // platform; the ordinary clipboard is left to copy().
    if (hasSelection() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void TFlatMemo::mousePressEvent(QMouseEvent* event) {
    // Other buttons leave the selection alone, so a right click can open the menu and copy what is
    // selected.
    if (event->button() != Qt::LeftButton) return;
    const TextPos at = posAt(event->position().toPoint());
    cursor_ = at;
    // With Shift the anchor stays where it was, and the click extends the selection up to the
    // mouse.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
    selecting_ = true;
    viewport()->update();
}

void TFlatMemo::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint at = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls the selection along.
    if (at.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (at.y() >= viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Looked up after the scrolling above, so that the position counts from the new top line. Each
    // move event scrolls by one step at most.
    cursor_ = posAt(at);
    viewport()->update();
}

void TFlatMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    setPrimarySelection();
}

void TFlatMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lineCount() == 0) return;
    // The word under the mouse: the run of letters and digits around it.
    const TextPos at = posAt(event->position().toPoint());
    const QString text = line(at.line);
    auto inWord = [&](qsizetype i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); };
    // Both ends start at the mouse and move outwards. In "abc 123" with the mouse at column 5,
    // begin stops at 4 and end at 7, which selects "123". Between two characters that are neither
    // letters nor digits both stay put and nothing is selected.
    qsizetype begin = at.column, end = at.column;
    while (inWord(begin - 1)) --begin;
    while (inWord(end)) ++end;
    anchor_ = {at.line, begin};
    cursor_ = {at.line, end};
    viewport()->update();
    // A double click does not set selecting_, so the release that follows will not do this.
    setPrimarySelection();
}

// Which way a key moves the cursor, and whether it extends the selection.
struct TFlatMemo::CursorMove {
    QKeySequence::StandardKey plain;
    QKeySequence::StandardKey selecting;
};

// Needs at least one line: with none, last would be -1 and the clamp's bounds would be reversed.
// keyPressEvent() checks this before calling.
TFlatMemo::TextPos TFlatMemo::moved(TextPos from, QKeySequence::StandardKey key) const {
    const qsizetype last = lineCount() - 1;
    const qsizetype page = std::max(1, verticalScrollBar()->pageStep());
    auto inLine = [&](qsizetype lineIndex) {
        lineIndex = std::clamp<qsizetype>(lineIndex, 0, last);
        // The column is cut to the target line's length and the old one is not remembered: going
        // from column 40 through a line of 10 characters continues at column 10.
        return TextPos{lineIndex, std::min(from.column, line(lineIndex).size())};
    };
    switch (key) {
        case QKeySequence::MoveToPreviousChar:
            if (from.column > 0) return {from.line, from.column - 1};
            // A line break counts as one step: from column 0 the cursor goes to the end of the
            // line before, and at the very start of the text it stays.
            return from.line > 0 ? TextPos{from.line - 1, line(from.line - 1).size()} : from;
        case QKeySequence::MoveToNextChar:
            if (from.column < line(from.line).size()) return {from.line, from.column + 1};
            return from.line < last ? TextPos{from.line + 1, 0} : from;
        case QKeySequence::MoveToPreviousLine: return inLine(from.line - 1);
        case QKeySequence::MoveToNextLine: return inLine(from.line + 1);
        case QKeySequence::MoveToPreviousPage: return inLine(from.line - page);
        case QKeySequence::MoveToNextPage: return inLine(from.line + page);
        case QKeySequence::MoveToStartOfLine: return {from.line, 0};
        case QKeySequence::MoveToEndOfLine: return {from.line, line(from.line).size()};
        case QKeySequence::MoveToStartOfDocument: return {};
        case QKeySequence::MoveToEndOfDocument: return {last, line(last).size()};
        default: return from;
    }
}

void TFlatMemo::showLine(qsizetype index) {
    QScrollBar* bar = verticalScrollBar();
    if (index < topLine()) {
        bar->setValue(int(index));
    } else {
        // The topmost line from which the target still shows whole. If the view already starts
        // there or further down, nothing moves.
        const qsizetype top = pageTopEndingAt(index);
        if (top > topLine()) bar->setValue(int(top));
    }
}

void TFlatMemo::keyPressEvent(QKeyEvent* event) {
    static const CursorMove kMoves[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    for (const CursorMove& move : kMoves) {
        const bool selecting = event == move.selecting;
        if (!selecting && event != move.plain) continue;
        // In an empty log the key is still accepted below, but there is no position to move to.
        if (lineCount() > 0) {
            // The plain key is passed for both variants, so Shift changes only whether the anchor
            // follows the cursor.
            cursor_ = moved(cursor_, move.plain);
            if (!selecting) anchor_ = cursor_;
            showLine(cursor_.line);
            viewport()->update();
            if (selecting) setPrimarySelection();
        }
        event->accept();
        return;
    }
    // Typing changes nothing.
    QAbstractScrollArea::keyPressEvent(event);
}

void TFlatMemo::fillContextMenu(QMenu& menu) {
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &TFlatMemo::copy);
    // The menu in contextMenuEvent() lives only while it is shown, so at other times the shortcuts
    // work through keyPressEvent().
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(tr("Select All"), this, &TFlatMemo::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(lineCount() > 0);
    if (extendMenu_) extendMenu_(menu);
}

void TFlatMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillContextMenu(menu);
    // exec() returns once the menu has closed, which lets the menu live on the stack. Events go on
    // meanwhile, but the entries keep the enabled state they had on opening.
    menu.exec(event->globalPos());
}
