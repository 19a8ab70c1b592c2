#include "app/ResultsLogView.h"

#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "link/StatusDlg.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Toolkit.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <algorithm>

ResultsLogView::ResultsLogView(QWidget* parent) : LineView(parent) {
    setStampTimes(true);
}

void ResultsLogView::setShowTimes(bool show) {
    if (!show) {
        setGutter(nullptr, QString());
        return;
    }
    // The empty block after the last line break is no line: it shows no time.
    setGutter(
        [](const QTextBlock& block) {
            return block.next().isValid() && TimeOfDay(block) >= 0 ? TimeOfDayText(TimeOfDay(block))
                                                                   : QString();
        },
        TimeOfDayText(0));
}

ResultsLogView::~ResultsLogView() {
    UninstallLogSink(this);
}

void ResultsLogView::appendLine(const QByteArray& line, LogColour colour) {
    const QColor qcolour = QColor::fromRgb(colour);
    // Each CR LF, lone LF or lone CR ends one log line; text after the last break (which
    // LogLine never leaves) still makes a line of its own.
    qsizetype start = 0;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (line[i] != '\r' && line[i] != '\n') {
            continue;
        }
        LineView::appendLine(FromCp1251(line.mid(start, i - start)), qcolour);
        if (line[i] == '\r' && i + 1 < size && line[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < size) {
        LineView::appendLine(FromCp1251(line.mid(start)), qcolour);
    }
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
        ShowStatusDialog();
    }
    // Undo the word selection the view made on the double-click.
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(caret, 0, document()->characterCount() - 1));
    setTextCursor(cursor);
}

QList<LogFileLine> ResultsLogView::logLines() {
    flush();
    QList<LogFileLine> lines;
    const int count = lineCount();
    QTextBlock block = document()->begin();
    for (int k = 0; k < count && block.isValid(); ++k, block = block.next()) {
        // A line is appended in one colour: its first run of text carries it.
        const QTextBlock::iterator first = block.begin();
        const QTextCharFormat format =
            first.atEnd() ? block.charFormat() : first.fragment().charFormat();
        const QColor colour = format.foreground().style() == Qt::NoBrush
                                  ? QColor(Qt::black)
                                  : format.foreground().color();
        lines.append({block.text(), static_cast<LogColour>(colour.rgb()), TimeOfDay(block)});
    }
    return lines;
}
