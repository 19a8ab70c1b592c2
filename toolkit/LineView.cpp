#include "toolkit/LineView.h"

#include "toolkit/Toolkit.h"
#include "toolkit/ViewBytes.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// Every line view that exists, for FlushAll.
std::vector<LineView*>& LiveViews() {
    static std::vector<LineView*> views;
    return views;
}

}  // namespace

LineView::LineView(QWidget* parent) : GutterTextEdit(parent) {
    setReadOnly(true);
    // The operator cannot undo in a read-only view; keeping every appended line on an
    // undo stack would only cost memory as the view grows.
    setUndoRedoEnabled(false);
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(BatchIntervalMs);
    connect(&batchTimer_, &QTimer::timeout, this, &LineView::flush);
    LiveViews().push_back(this);
}

LineView::~LineView() {
    auto& views = LiveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void LineView::appendLine(const QString& text, QColor colour) {
    pending_.push_back(
        {toolkit::MarkLineBreaks(text), colour, stampTimes_ ? toolkit::tk().monotonicNs() : 0});
    // The batch starts with its first line: a steady stream of appends gives one batch
    // every interval, however fast the lines come.
    if (!batchTimer_.isActive()) {
        batchTimer_.start();
    }
}

void LineView::flush() {
    batchTimer_.stop();
    if (pending_.empty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();

    // One edit for the whole batch: the document lays out and reports the change once.
    // Neighbouring lines of one colour go in as one run of text.
    // The empty block after the last line break takes the batch's first line.
    const int firstBlock = document()->blockCount() - 1;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QString run;
    QColor runColour = pending_.front().colour;
    for (const Pending& line : pending_) {
        if (bytesExact_) {
            const QByteArray lineBytes = toolkit::ViewBytes(line.text);
            bytesExact_ = lineBytes.size() == line.text.size();
            lineStarts_.push_back(bytes_.size());
            bytes_ += lineBytes;
            bytes_ += "\r\n";
        }
        if (line.colour != runColour) {
            QTextCharFormat format;
            format.setForeground(runColour);
            cursor.insertText(run, format);
            run.clear();
            runColour = line.colour;
        }
        run += line.text;
        run += QLatin1Char('\n');
    }
    QTextCharFormat format;
    format.setForeground(runColour);
    cursor.insertText(run, format);
    cursor.endEditBlock();
    if (stampTimes_) {
        stampNewLines(firstBlock);
    }
    pending_.clear();
    // Keep the memory of a long batch from staying with the queue.
    if (pending_.capacity() > 4096) {
        pending_.shrink_to_fit();
    }

    // The document's change and the scroll have the view repaint what they touched, once
    // for the whole batch, at the next paint.
    if (following) {
        bar->setValue(bar->maximum());
    }
}

void LineView::stampNewLines(int firstBlock) {
    // One reading of the wall clock per batch: each line's time is the batch's time less
    // the monotonic time that passed since the line was appended.
    constexpr std::int64_t DayMs = 24 * 60 * 60 * 1000;
    const std::int64_t nowNs = toolkit::tk().monotonicNs();
    const std::int64_t nowMs = toolkit::tk().wallClock().time().msecsSinceStartOfDay();
    QTextBlock block = document()->findBlockByNumber(firstBlock);
    for (const Pending& line : pending_) {
        if (!block.isValid()) {
            break;
        }
        const std::int64_t ms = nowMs - (nowNs - line.appendedNs) / 1000000;
        block.setUserState(static_cast<int>(((ms % DayMs) + DayMs) % DayMs));
        block = block.next();
    }
}

void LineView::clearLines() {
    batchTimer_.stop();
    pending_.clear();
    QPlainTextEdit::clear();
    bytes_ = QByteArray();
    lineStarts_ = std::vector<qint64>();
    bytesExact_ = true;
}

void LineView::setPlainText(const QString& text) {
    batchTimer_.stop();
    pending_.clear();
    QPlainTextEdit::setPlainText(text);
    bytes_ = QByteArray();
    lineStarts_ = std::vector<qint64>();
    bytesExact_ = false;
}

void LineView::setReadOnly(bool readOnly) {
    QPlainTextEdit::setReadOnly(readOnly);
    if (readOnly) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

bool LineView::bytesHold() {
    flush();
    // Each line of n characters is n + 1 positions and n + 2 bytes.
    return bytesExact_ && document()->characterCount() - 1 ==
                              bytes_.size() - static_cast<qint64>(lineStarts_.size());
}

qint64 LineView::byteAt(int pos) {
    const QTextBlock block = document()->findBlock(pos);
    const int line = block.blockNumber();
    if (!block.isValid() || line >= static_cast<int>(lineStarts_.size())) {
        return bytes_.size();
    }
    return lineStarts_[line] + (pos - block.position());
}

QByteArray LineView::bytes() {
    if (bytesHold()) {
        return bytes_;
    }
    return toolkit::ViewBytes(document()->toRawText());
}

QByteArray LineView::bytesOf(const QTextCursor& selection) {
    if (bytesHold()) {
        const qint64 start = byteAt(selection.selectionStart());
        return bytes_.mid(start, byteAt(selection.selectionEnd()) - start);
    }
    // The selection's own text (line breaks as paragraph separators).
    return toolkit::ViewBytes(selection.selectedText());
}

void LineView::selectWholeLines() {
    flush();
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return;
    }
    const QTextDocument* doc = document();
    // The document counts one position more than its text holds.
    const int textEnd = doc->characterCount() - 1;
    const int start = doc->findBlock(cursor.selectionStart()).position();
    // The line of the last selected character: through its line break (a selection that
    // ends with a line break already ends there), or to the end of the text.
    const QTextBlock last = doc->findBlock(cursor.selectionEnd() - 1);
    const int end = std::min(last.position() + last.length(), textEnd);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QString LineView::plainText() {
    flush();
    // The raw text keeps every character as it is (a no-break space stays one); blocks
    // are separated by paragraph separators.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

int LineView::lineCount() {
    flush();
    // The empty block after the last line break is not a line.
    return document()->blockCount() - 1;
}

QString LineView::lineText(int k) {
    if (k < 0 || k >= lineCount()) {
        return QString();
    }
    return document()->findBlockByNumber(k).text();
}

bool LineView::selectLine(int k) {
    if (k < 0 || k >= lineCount()) {
        return false;
    }
    const QTextBlock block = document()->findBlockByNumber(k);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    centerCursor();
    return true;
}

void LineView::FlushAll(Paint paint) {
    // A copy: flushing may run code that creates or destroys a view.
    const std::vector<LineView*> views = LiveViews();
    for (LineView* view : views) {
        const auto& live = LiveViews();
        if (std::find(live.begin(), live.end(), view) != live.end()) {
            view->flush();
            if (paint == PaintNow && view->isVisible()) {
                view->repaint();
            }
        }
    }
}
