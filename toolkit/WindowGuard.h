#pragma once

// Keeps a window open while its operation runs. A close asked for during the operation
// (the close box, QWidget::close, or a dialog's reject) is held back: the guard calls the
// window's cancel callback at once, and closes the window when the operation has ended.
// A close asked for while no operation runs goes ahead as usual.
//
// Use:
//     guard_ = new WindowGuard(this, [] { CancelRequested = true; });
//     void Window::Start() { guard_->begin(); ...operation...; guard_->end(); }
// and, for a QDialog, whose Escape key rejects without a close event:
//     void Dialog::reject() { if (!guard_->holdClose()) QDialog::reject(); }
// end() should be the last thing the handler does: the window may close inside it.

#include <QObject>
#include <functional>

class QWidget;

// What the guard decides, apart from any widget: tested on its own.
class CloseDecision {
public:
    void begin() { ++depth_; }
    // True when a close was asked for during the operation that has just ended; the
    // window is to close now.
    bool end() {
        if (depth_ > 0) {
            --depth_;
        }
        if (depth_ == 0 && pending_) {
            pending_ = false;
            return true;
        }
        return false;
    }
    // A close is asked for. True when it may go ahead now; false when it is held until
    // the operation ends. `firstHold` tells whether this is the first close held during
    // this operation (the one that cancels).
    bool requestClose(bool* firstHold = nullptr) {
        if (firstHold) {
            *firstHold = depth_ > 0 && !pending_;
        }
        if (depth_ == 0) {
            return true;
        }
        pending_ = true;
        return false;
    }
    bool running() const { return depth_ > 0; }
    bool closePending() const { return pending_; }

private:
    int depth_ = 0;  // operations begun and not yet ended (they may nest)
    bool pending_ = false;
};

class WindowGuard : public QObject {
    Q_OBJECT
public:
    // Watches `window`'s close events. `cancel` (may be empty) asks the running operation
    // to stop as soon as it can; it is called once per held close.
    WindowGuard(QWidget* window, std::function<void()> cancel);

    // The window's operation begins. Calls may nest; the operation ends with the last end().
    void begin();
    // The operation has ended; a close held meanwhile is carried out now.
    void end();

    bool running() const { return decision_.running(); }
    bool closePending() const { return decision_.closePending(); }

    // For a dialog's reject(): true when the close is held back (the dialog must not
    // close now), false when it may close.
    bool holdClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<void()> cancel_;
    CloseDecision decision_;
};
