/*
 * The script editor's gutter shows 1-based block numbers and puts an arrow before the executing
 * line. setExecutingLine only records the line and starts a single-shot timer. When the timer
 * fires, showMark draws a full-width band on the latest recorded line, scrolls it into sight and
 * repaints the gutter. Mouse releases are passed on with the modifiers read before the base
 * handler runs.
 */
#include "app/ScriptMemo.h"

#include "toolkit/LineView.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>

ScriptMemo::ScriptMemo(QWidget* parent) : GutterTextEdit(parent) {
    // The widest gutter text: an arrow plus one '9' per digit of the block count. For 250 blocks
    // it is "▶ 999". It is recomputed whenever the block count changes.
    auto sample = [this] {
        return QStringLiteral("\u25B6 ") +
               QString(QString::number(document()->blockCount()).size(), QLatin1Char('9'));
    };
    setGutter(
        [this](const QTextBlock& block) {
            const QString number = QString::number(block.blockNumber() + 1);
            return block.blockNumber() == executingLine_ ? QStringLiteral("\u25B6 ") + number
                                                         : number;
        },
        sample());
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            [this, sample] { setGutterSample(sample()); });
    markTimer_ = new QTimer(this);
    markTimer_->setSingleShot(true);
    markTimer_->setInterval(LineView::BatchIntervalMs);
    connect(markTimer_, &QTimer::timeout, this, &ScriptMemo::showMark);
}

void ScriptMemo::setExecutingLine(int line) {
    if (line == executingLine_) {
        return;
    }
    executingLine_ = line;
    if (line < 0) {
        markTimer_->stop();
        showMark();
    } else if (!markTimer_->isActive()) {
        markTimer_->start();
    }
}

void ScriptMemo::showMark() {
    const int line = executingLine_;
    QList<QTextEdit::ExtraSelection> marks;
    const QTextBlock block = document()->findBlockByNumber(line);
    // A line beyond the document gives an invalid block, so no band is drawn and any earlier one
    // is cleared.
    if (line >= 0 && block.isValid()) {
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(QColor(255, 236, 150));
        // Readable although the editor is disabled while the run lasts.
        mark.format.setForeground(QColor(Qt::black));
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        mark.cursor = QTextCursor(block);
        marks.append(mark);
        keepLineInSight(line);
    }
    setExtraSelections(marks);
    // The arrow lives in the gutter, which is repainted separately from the band.
    updateGutter();
}

void ScriptMemo::keepLineInSight(int line) {
    // Lines do not wrap here, so the scroll bar counts lines: its value is the first line
    // in sight. The operator's own caret and selection stay where they are.
    QScrollBar* bar = verticalScrollBar();
    const int inSight = std::max(1, viewport()->height() / fontMetrics().lineSpacing());
    if (line < bar->value() || line >= bar->value() + inSight) {
        bar->setValue(std::max(0, line - inSight / 3));
    }
}

void ScriptMemo::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the base handler runs, so the signal carries the modifiers of this release.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    QPlainTextEdit::mouseReleaseEvent(event);
    emit mouseUp(modifiers);
}
