#pragma once

// TEMPORARY STAND-IN for toolkit/LineView.h (LineView), to be deleted once the shared
// piece is on main.

#include <QPlainTextEdit>
#include <QScrollBar>

class LineView : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    void appendLine(const QString& text, QColor = Qt::black) { pending_ << text; }
    void flush() {
        if (!pending_.isEmpty()) {
            appendPlainText(pending_.join(QLatin1Char('\n')));
            pending_.clear();
        }
    }
    void clearLines() {
        pending_.clear();
        clear();
    }

private:
    QStringList pending_;
};
