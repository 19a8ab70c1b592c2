#pragma once

// A read-only view of lines of bytes (Windows-1251) that holds the bytes themselves and
// draws only the lines on the screen: the journal view, which may hold a whole journal
// text of hundreds of megabytes. It keeps the view's text as the bytes it stands for,
// each line followed by CR LF, and where each line starts; nothing else grows with the
// text, so a text takes little more memory than its own size, and an append, a selection
// or a repaint costs the same however long the text is.
//
// Positions count bytes of that text: a line break counts two, as in the bytes. A
// position is never between the CR and the LF of a line break; the end of the text (after
// the last line break) is a position of its own, the start of the empty line after the
// last. A CR, LF or 0x00 byte inside a line is shown as its mark (toolkit/ViewBytes.h)
// and stays its byte.
//
// Appended lines reach the screen at screen rate: the scroll range and the repaint follow
// at most about 30 times a second, or at once with flush(). The view follows the newest
// line while it is scrolled to the bottom.
//
// The mouse selects (a press places the cursor, a drag extends the selection, Shift and a
// press extends it); so does the keyboard: the arrow keys, Page Up and Down, Home, End
// (with Ctrl: the text's start and end), each with Shift to select, and Ctrl+A. Ctrl+C
// copies the selection. Other keys (Enter) go on to the window. Lines are not wrapped:
// what does not fit the width is cut.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>
#include <algorithm>

class ByteLineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ByteLineView(QWidget* parent = nullptr);

    // Appends a line: its bytes, without a line break.
    void appendLine(const QByteArray& line);
    // Appends a line of text: as the bytes it stands for (its marks as their bytes, a
    // character without a Windows-1251 byte as '?').
    void appendLine(const QString& text);
    // Sets the scroll range for every line appended and repaints now.
    void flush();
    // Empties the view.
    void clearLines();

    int lineCount() const { return static_cast<int>(lineStarts_.size()); }
    // Line `k` (from 0) as shown, marks included; empty when there is no such line.
    QString lineText(int k) const;
    // The position at which line `k` starts; lineCount() (and beyond) gives the end of the
    // text.
    qint64 lineStart(int k) const;

    // The view's text as bytes, each line followed by CR LF.
    QByteArray bytes() const { return bytes_; }
    // The selection's bytes.
    QByteArray selectedBytes() const;

    bool hasSelection() const { return anchor_ != position_; }
    qint64 selectionStart() const { return std::min(anchor_, position_); }
    qint64 selectionEnd() const { return std::max(anchor_, position_); }
    qint64 cursorPosition() const { return position_; }
    // Selects from `anchor` to `position` (the cursor), each placed on the nearest
    // position at or after it.
    void setSelection(qint64 anchor, qint64 position);
    void selectAll();
    // Widens the selection to the whole lines it touches: from the start of its first line
    // through the line break that ends its last line. An empty selection stays as it is.
    void selectWholeLines();

    // The point of the viewport at which a click places the cursor at `position`.
    QPoint pointAt(qint64 position) const;

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The line that position `position` lies in (its line break included).
    int lineOf(qint64 position) const;
    // The bytes of line k, without its line break.
    int lineLength(int k) const;
    // `position` moved onto a position: within the text, never inside a line break.
    qint64 placed(qint64 position) const;
    qint64 positionAt(const QPoint& point) const;
    // Moves the cursor, the anchor with it unless `select`.
    void moveCursor(qint64 position, bool select);
    void ensureVisible(qint64 position);
    int visibleLines() const;
    void updateMetrics();
    void updateScrollRange();

    QByteArray bytes_;
    QList<qint64> lineStarts_;
    qint64 anchor_ = 0;
    qint64 position_ = 0;
    bool dragging_ = false;
    bool rangeStale_ = false;
    int lineHeight_ = 1;
    int charWidth_ = 1;
    int ascent_ = 0;
    QTimer screenTimer_;
};
