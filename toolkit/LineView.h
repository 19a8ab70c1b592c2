#pragma once

// The append-only line view: the results log, the memory readers' hex view and the journal
// view grow through it while an operation runs.
//
// Repainting a text view costs far more than an exchange on a fast line, so appended lines
// wait in a queue and go into the document together, in one edit, at most about 30 times a
// second; the view then scrolls and repaints once for the whole batch. An append costs the
// same however long the view has grown.
//
// The document holds every line followed by a line break, so it always ends in an empty
// block; lineCount() counts the lines without it. Each line keeps the colour it was
// appended in. Lines still queued are not in the document yet: call flush() (or read
// through plainText(), lineCount() and lineText(), which flush first) before reading the
// document directly. flush() is also what shows the last line at once: the widget toolkit
// flushes every line view before a wait, a sleep, a message box or a file dialog.
//
// The view follows the newest line while it is scrolled to the bottom; an operator who
// scrolled up stays where they are. The operator's selection is kept while lines arrive.
//
// A line is data: a CR or LF inside it never starts another line. It shows as a visible
// mark and stands for its byte again in bytes() and selectedBytes() (toolkit/ViewBytes.h),
// so what a printer sent comes back exactly, and no text can make a line of its own.
//
// The view is read-only, and the keyboard moves the cursor and selects in it (Shift and
// the arrow keys, Page Up and Down, Home, End, Ctrl+A) as in any read-only text view.
//
// A view that stamps its lines keeps, with each line, the time of day it was appended at
// (see setStampTimes); a margin can show it (GutterTextEdit).

#include "toolkit/GutterTextEdit.h"

#include <QColor>
#include <QString>
#include <QTextCursor>
#include <QTimer>
#include <cstdint>
#include <vector>

class LineView : public GutterTextEdit {
    Q_OBJECT
public:
    // The longest wait between an append and its line reaching the screen.
    static constexpr int BatchIntervalMs = 33;

    explicit LineView(QWidget* parent = nullptr);
    ~LineView() override;

    // Queues one line (without its line break) to appear at the end in `colour`. A CR or LF
    // in `text` is shown as its mark.
    void appendLine(const QString& text, QColor colour = Qt::black);
    // Puts every queued line into the document now, scrolls to the newest line when
    // following, and has the view repaint once.
    void flush();
    // Empties the view, queued lines included.
    void clearLines();

    // The document's text with every queued line, lines separated by '\n' (the last line's
    // break included).
    QString plainText();
    // Number of lines, queued ones included.
    int lineCount();
    // The same without putting the queued lines into the document: as cheap as an append.
    int queuedLineCount() const {
        return document()->blockCount() - 1 + static_cast<int>(pending_.size());
    }
    // Selects line `k` (from 0) whole, scrolls it into sight and keeps the view from
    // following newer lines; false when there is no such line.
    bool selectLine(int k);
    // Line `k` (from 0) without its break; empty when there is no such line.
    QString lineText(int k);
    // The view's text as the bytes it stands for (Windows-1251, each line followed by CR
    // LF, the marks as their bytes), and those of the selection alone.
    QByteArray bytes();
    QByteArray selectedBytes() { return bytesOf(textCursor()); }
    // The bytes of a selection of this view's document.
    QByteArray bytesOf(const QTextCursor& selection);

    // Widens the selection to the whole lines it touches: from the start of its first line
    // through the line break that ends its last line (or to the end of the text). An empty
    // selection stays as it is. The same rule as toolkit::WidenToWholeLines on the view's
    // bytes, found through the document's lines without converting its text, so that it
    // costs the same in a view of any length.
    void selectWholeLines();

    // True while lines wait for the next batch.
    bool hasPending() const { return !pending_.empty(); }

    // Hide the base class's versions so that a caller going through this class cannot leave
    // queued lines behind to appear after the new text.
    void clear() { clearLines(); }
    void setPlainText(const QString& text);
    // Also hidden: the base class's read-only mode leaves the keyboard no way to select.
    void setReadOnly(bool readOnly);

    // Each line appended from now on keeps the time of day of its append (to the
    // millisecond, from the toolkit's clocks), read back with TimeOfDay.
    void setStampTimes(bool on) { stampTimes_ = on; }
    // The time of day a stamped line was appended at, in milliseconds since midnight;
    // -1 for a line without one.
    static int TimeOfDay(const QTextBlock& block) { return block.userState(); }

    // Flushes every line view that exists; the widget toolkit calls it before anything
    // that waits or asks the operator. With PaintNow each shown view also repaints at once,
    // for a wait that handles no events.
    enum Paint { PaintLater, PaintNow };
    static void FlushAll(Paint paint = PaintLater);

private:
    struct Pending {
        QString text;
        QColor colour;
        std::int64_t appendedNs;  // on the monotonic clock, when stamping
    };
    void stampNewLines(int firstBlock);
    // The byte offset of character position `pos` of the document, through the bytes below.
    qint64 byteAt(int pos);
    // True when the bytes below stand for the document as it is.
    bool bytesHold();

    std::vector<Pending> pending_;
    bool stampTimes_ = false;
    QTimer batchTimer_;
    // The view's text as bytes, kept as lines go in, and where each line starts in it:
    // a selection's bytes are then found without converting any text, however long the
    // view. Each character of a line is one byte (false when a line holds a character
    // outside Windows-1251, or after setPlainText: the text is then converted instead).
    QByteArray bytes_;
    std::vector<qint64> lineStarts_;
    bool bytesExact_ = true;
};
