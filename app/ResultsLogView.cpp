#include "app/ResultsLogView.h"

#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "link/StatusDlg.h"
#include "state/Windows.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Toolkit.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <algorithm>

ResultsLogView::ResultsLogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // The operator cannot undo in a read-only view; keeping every appended line on an
    // undo stack would only cost memory as the log grows.
    setUndoRedoEnabled(false);
}

ResultsLogView::~ResultsLogView() {
    UninstallLogSink(this);
}

void ResultsLogView::appendLine(const QByteArray& line, LogColour colour) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(QColor::fromRgb(colour));
    // Each CR LF (or lone LF) of the text starts a new block: one block per log line.
    cursor.insertText(FromCp1251(line), format);
    setTextCursor(cursor);
}

// The caret of a press is where the press put it: at the character under the mouse.
void ResultsLogView::mousePressEvent(QMouseEvent* event) {
    QPlainTextEdit::mousePressEvent(event);
    FPDataMouseDown(event->buttons(), cursorForPosition(event->position().toPoint()).position());
}

// A press within the desktop's double-click interval arrives as a double-click event; the
// log decides with its own window, so both kinds of press go the same way.
void ResultsLogView::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    FPDataMouseDown(event->buttons(), cursorForPosition(event->position().toPoint()).position());
}

void ResultsLogView::FPDataMouseDown(Qt::MouseButtons pressed, int caret) {
    if (!(pressed & Qt::LeftButton)) {
        return;
    }
    if (!clicks_.leftPress(toolkit::tk().monotonicNs())) {
        return;
    }
    // The line holding the caret: a caret at the very start of a line belongs to it.
    const QTextBlock block = document()->findBlock(caret);
    const auto status = ResponseLineStatus(ToCp1251(block.text()));
    if (status) {
        std::copy(status->begin(), status->end(), StatusBytes);
        if (StatusDlg) {
            StatusDlg->exec();
        }
    }
    // Undo the word selection the view made on the double-click.
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(caret, 0, document()->characterCount() - 1));
    setTextCursor(cursor);
}
