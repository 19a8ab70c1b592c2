#pragma once

// TEMPORARY STAND-INS for toolkit/LineView.h (LineView) and toolkit/WindowGuard.h
// (WindowGuard), to be deleted once the shared pieces are on main.

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>
#include <functional>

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

class WindowGuard {
public:
    WindowGuard(QWidget* window, std::function<void()> cancel)
        : window_(window), cancel_(std::move(cancel)) {}
    template <typename F>
    void run(F operation) {
        running_ = true;
        operation();
        running_ = false;
        if (closePending_) {
            closePending_ = false;
            window_->close();
        }
    }
    bool running() const { return running_; }
    bool closeRequested() const { return closePending_; }
    // True when the close may go ahead now.
    bool allowClose() {
        if (!running_) {
            return true;
        }
        closePending_ = true;
        cancel_();
        return false;
    }

private:
    QWidget* window_;
    std::function<void()> cancel_;
    bool running_ = false;
    bool closePending_ = false;
};
