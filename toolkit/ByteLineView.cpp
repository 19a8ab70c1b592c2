/*
 * Keeps a view's whole text as one byte array, with CR LF after each line, beside a list of where
 * each line starts, and paints only the rows in the viewport. Appends grow both containers and
 * mark the scroll range stale; a single-shot timer, or any flush(), then recomputes the range and
 * repaints. Positions are byte offsets that placed() keeps out of CR LF pairs, and lineOf,
 * lineStart and lineLength convert between offsets and lines. pointAt and positionAt map offsets
 * to pixels through a fixed cell width taken from the digit '0'. The selection is anchor_ and
 * position_, and only setSelection, moveCursor and clearLines change them, each emitting
 * selectionChanged.
 */
#include "toolkit/ByteLineView.h"

#include "toolkit/Cp1251.h"
#include "toolkit/ScreenRate.h"
#include "toolkit/ViewBytes.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {

// The space between the view's frame and the text, as a text edit leaves it.
constexpr int Margin = 4;

}  // namespace

ByteLineView::ByteLineView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    screenTimer_.setSingleShot(true);
    // ScreenIntervalNs is in nanoseconds, and dividing by a million gives the milliseconds QTimer
    // takes.
    screenTimer_.setInterval(static_cast<int>(toolkit::ScreenIntervalNs / 1000000));
    connect(&screenTimer_, &QTimer::timeout, this, &ByteLineView::flush);
    updateMetrics();
}

void ByteLineView::appendLine(const QByteArray& line) {
    // The new line starts at the current end of the bytes: appending "AB" to an empty view records
    // 0 and leaves "AB\r\n", so the next line starts at 4.
    lineStarts_.append(bytes_.size());
    bytes_ += line;
    bytes_ += "\r\n";
    rangeStale_ = true;
    // The timer is started only when idle, so a burst of appends gets one flush per interval
    // instead of pushing the flush back with every append.
    if (!screenTimer_.isActive()) {
        screenTimer_.start();
    }
}

void ByteLineView::appendLine(const QString& text) {
    // A CR or LF in the text is a byte of the line, as its mark is.
    appendLine(toolkit::ViewBytes(toolkit::MarkLineBreaks(text)));
}

void ByteLineView::flush() {
    screenTimer_.stop();
    if (rangeStale_) {
        updateScrollRange();
    }
}

void ByteLineView::clearLines() {
    screenTimer_.stop();
    bytes_ = QByteArray();
    lineStarts_ = QList<qint64>();
    // Zero is both the start and the end of the empty text.
    anchor_ = position_ = 0;
    dragging_ = false;
    updateScrollRange();
    emit selectionChanged();
}

qint64 ByteLineView::lineStart(int k) const {
    if (k < 0) {
        return 0;
    }
    // Past the last line, the end of the text is returned, which lets lineLength measure the last
    // line like any other.
    return k < lineCount() ? lineStarts_[k] : bytes_.size();
}

int ByteLineView::lineLength(int k) const {
    if (k < 0 || k >= lineCount()) {
        return 0;
    }
    // The next start minus this start, minus the two line-break bytes: starts 0 and 4 give a
    // length of 2.
    return static_cast<int>(lineStart(k + 1) - lineStarts_[k] - 2);
}

QString ByteLineView::lineText(int k) const {
    if (k < 0 || k >= lineCount()) {
        return QString();
    }
    // fromRawData wraps the line's bytes in place instead of copying them before decoding.
    return toolkit::MarkLineBreaks(
        FromCp1251(QByteArray::fromRawData(bytes_.constData() + lineStarts_[k], lineLength(k))));
}

int ByteLineView::lineOf(qint64 position) const {
    // The last line that starts at or before the position; the end of the text is the
    // empty line after the last.
    if (position >= bytes_.size()) {
        return lineCount();
    }
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return std::max(0, static_cast<int>(after - lineStarts_.begin()) - 1);
}

qint64 ByteLineView::placed(qint64 position) const {
    position = std::clamp<qint64>(position, 0, bytes_.size());
    const int line = lineOf(position);
    const qint64 lineEnd = lineStart(line) + lineLength(line);
    // Inside a line break: after it.
    return position > lineEnd ? lineStart(line + 1) : position;
}

QByteArray ByteLineView::selectedBytes() const {
    return bytes_.mid(selectionStart(), selectionEnd() - selectionStart());
}

void ByteLineView::setSelection(qint64 anchor, qint64 position) {
    anchor_ = placed(anchor);
    position_ = placed(position);
    viewport()->update();
    emit selectionChanged();
}

void ByteLineView::selectAll() {
    // Flushing first makes the scroll range cover every appended line before the repaint.
    flush();
    setSelection(0, bytes_.size());
}

void ByteLineView::selectWholeLines() {
    if (!hasSelection()) {
        return;
    }
    // The line of the last selected byte: through its line break (a selection that ends
    // with a line break already ends there), or to the end of the text.
    const qint64 start = lineStart(lineOf(selectionStart()));
    // The last selected byte's line, plus one: with starts 0, 4, 8, selection 1..5 ends at 8, and
    // selection 1..4 ends at 4.
    const qint64 end = lineStart(lineOf(selectionEnd() - 1) + 1);
    setSelection(start, end);
}

int ByteLineView::visibleLines() const {
    // At least one line, so a viewport shorter than a line still scrolls and pages.
    return std::max(1, viewport()->height() / lineHeight_);
}

QPoint ByteLineView::pointAt(qint64 position) const {
    position = placed(position);
    const int line = lineOf(position);
    const int column = static_cast<int>(position - lineStart(line));
    // The caret is drawn one pixel left of this x, on the cell's left edge; y is the middle of the
    // row.
    return {Margin + column * charWidth_ + 1,
            (line - verticalScrollBar()->value()) * lineHeight_ + lineHeight_ / 2};
}

qint64 ByteLineView::positionAt(const QPoint& point) const {
    // A point above the viewport gives row -1 rather than 0 from integer division, so a drag
    // upward reaches the line above the first one shown.
    const int row = point.y() < 0 ? -1 : point.y() / lineHeight_;
    const int line = std::clamp(verticalScrollBar()->value() + row, 0, lineCount());
    // Adding half a cell rounds to the nearest cell edge: with a width of 8 and the margin of 4, x
    // 15 gives column 1 and x 16 gives column 2.
    const int column =
        std::clamp((point.x() - Margin + charWidth_ / 2) / charWidth_, 0, lineLength(line));
    return lineStart(line) + column;
}

void ByteLineView::updateMetrics() {
    const QFontMetrics metrics(font());
    // Both are kept at least 1 because positionAt and visibleLines divide by them.
    lineHeight_ = std::max(1, metrics.lineSpacing());
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    ascent_ = metrics.ascent();
    updateScrollRange();
}

void ByteLineView::updateScrollRange() {
    rangeStale_ = false;
    QScrollBar* bar = verticalScrollBar();
    // Whether the view sits at the bottom is read before the range changes, so it can stay there
    // after; an empty view counts as at the bottom.
    const bool following = bar->value() >= bar->maximum();
    // The empty line after the last line break is a line of the view, as in a text edit.
    const int shown = visibleLines();
    bar->setRange(0, std::max(0, lineCount() + 1 - shown));
    bar->setPageStep(shown);
    bar->setSingleStep(1);
    if (following) {
        bar->setValue(bar->maximum());
    }
    viewport()->update();
}

void ByteLineView::ensureVisible(qint64 position) {
    QScrollBar* bar = verticalScrollBar();
    const int line = lineOf(position);
    if (line < bar->value()) {
        bar->setValue(line);
    } else if (line >= bar->value() + visibleLines()) {
        // Scrolls only as far as needed for the line to become the bottom row.
        bar->setValue(line - visibleLines() + 1);
    }
}

void ByteLineView::moveCursor(qint64 position, bool select) {
    position_ = placed(position);
    if (!select) {
        anchor_ = position_;
    }
    ensureVisible(position_);
    viewport()->update();
    emit selectionChanged();
}

void ByteLineView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor text = palette().color(group, QPalette::Text);
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor highlighted = palette().color(group, QPalette::HighlightedText);
    const qint64 selStart = selectionStart();
    const qint64 selEnd = selectionEnd();
    const int first = verticalScrollBar()->value();
    // One row past the viewport is drawn, for a partly shown last row; an empty text gives last
    // -1, and nothing is drawn.
    const int last = std::min(lineCount() - 1, first + visibleLines());
    for (int k = first; k <= last; ++k) {
        const int y = (k - first) * lineHeight_;
        const QString shown = lineText(k);
        painter.setPen(text);
        painter.drawText(Margin, y + ascent_, shown);
        const qint64 start = lineStarts_[k];
        const qint64 end = start + lineLength(k);
        // A selection that starts exactly at the line's end is kept: it selects only the line
        // break and draws just the break cell.
        if (selStart >= selEnd || selEnd <= start || selStart > end) {
            continue;
        }
        // The selected part of the line, and a cell more when its line break is selected.
        const int from = static_cast<int>(std::max(selStart, start) - start);
        const int to = static_cast<int>(std::min(selEnd, end) - start);
        // A selection reaching past the line's bytes covers its CR, shown as one extra cell.
        const int breakCell = selEnd > end ? charWidth_ : 0;
        const QRect band(Margin + from * charWidth_, y, (to - from) * charWidth_ + breakCell,
                         lineHeight_);
        painter.fillRect(band, highlight);
        painter.setPen(highlighted);
        painter.drawText(Margin + from * charWidth_, y + ascent_, shown.mid(from, to - from));
    }
    if (hasFocus()) {
        const QPoint at = pointAt(position_);
        const int top = at.y() - lineHeight_ / 2;
        painter.setPen(text);
        painter.drawLine(at.x() - 1, top, at.x() - 1, top + lineHeight_ - 1);
    }
}

void ByteLineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ByteLineView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes cell and line size, so the metrics and the scroll range are
        // recomputed.
        updateMetrics();
    }
}

void ByteLineView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret and the active or inactive palette depend on focus, so the view is repainted.
    viewport()->update();
}

void ByteLineView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ByteLineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Flushing first makes positionAt and ensureVisible work on a current scroll range.
    flush();
    dragging_ = true;
    moveCursor(positionAt(event->position().toPoint()),
               event->modifiers().testFlag(Qt::ShiftModifier));
}

void ByteLineView::mouseMoveEvent(QMouseEvent* event) {
    // buttons() is the set of buttons held during the move, while button() on press and release is
    // the one that changed.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        moveCursor(positionAt(event->position().toPoint()), true);
    }
}

void ByteLineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        moveCursor(positionAt(event->position().toPoint()), true);
    }
}

void ByteLineView::keyPressEvent(QKeyEvent* event) {
    // Each key flushes first, so moves and scrolling see every appended line.
    flush();
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        if (hasSelection()) {
            // The clipboard gets the selected bytes decoded, line breaks included, rather than the
            // marked text lineText shows.
            QApplication::clipboard()->setText(FromCp1251(selectedBytes()));
        }
        return;
    }
    const bool select = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    const int line = lineOf(position_);
    const int column = static_cast<int>(position_ - lineStart(line));
    auto toLine = [&](int target) {
        // The column is kept and clipped to the target line: column 5 moving onto a 2-byte line
        // lands at its end, and lineCount() is allowed, for the empty line after the last.
        target = std::clamp(target, 0, lineCount());
        return lineStart(target) + std::min(column, lineLength(target));
    };
    qint64 target;
    switch (event->key()) {
        case Qt::Key_Left:
            // From a line's start to the end of the line before it, over its line break.
            target = column == 0 ? lineStart(line - 1) + lineLength(line - 1) : position_ - 1;
            if (line == 0 && column == 0) {
                target = 0;
            }
            break;
        case Qt::Key_Right:
            // At a line's end, Right jumps over the CR LF to the next line's start; at the end of
            // the text, lineStart gives the end again.
            target = column >= lineLength(line) ? lineStart(line + 1) : position_ + 1;
            break;
        case Qt::Key_Up:
            target = toLine(line - 1);
            break;
        case Qt::Key_Down:
            target = toLine(line + 1);
            break;
        case Qt::Key_PageUp:
            target = toLine(line - visibleLines());
            break;
        case Qt::Key_PageDown:
            target = toLine(line + visibleLines());
            break;
        case Qt::Key_Home:
            target = control ? 0 : lineStart(line);
            break;
        case Qt::Key_End:
            target = control ? bytes_.size() : lineStart(line) + lineLength(line);
            break;
        default:
            // Enter and the rest are the window's.
            event->ignore();
            return;
    }
    moveCursor(target, select);
}
