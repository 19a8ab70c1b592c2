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
    // Only line breaks at the end of the text end log lines: the one LogLine adds, and
    // those a text ends with itself (an elapsed time, a help line), each of which adds an
    // empty line. A CR or LF before the last character that is no such break belongs to
    // the text (a printer's answer, a request's data): the line view shows it as a mark,
    // so that no answer can show a line of its own in the log.
    qsizetype end = line.size();
    int breaks = 0;
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) {
        end -= (end >= 2 && line[end - 1] == '\n' && line[end - 2] == '\r') ? 2 : 1;
        ++breaks;
    }
    if (breaks == 0 && end == 0) {
        return;
    }
    if (observer_) {
        observer_(line.left(end), colour, queuedLineCount());
    }
    LineView::appendLine(FromCp1251(line.left(end)), qcolour);
    for (int k = 1; k < breaks; ++k) {
        LineView::appendLine(QString(), qcolour);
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
