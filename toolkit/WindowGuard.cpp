#include "toolkit/WindowGuard.h"

#include <QEvent>
#include <QWidget>

WindowGuard::WindowGuard(QWidget* window, std::function<void()> cancel)
    : QObject(window), window_(window), cancel_(std::move(cancel)) {
    window_->installEventFilter(this);
}

void WindowGuard::begin() {
    decision_.begin();
}

void WindowGuard::end() {
    if (decision_.end()) {
        // Goes through the window's own close handling (a dialog's reject, settings
        // written on close, ...), now that nothing holds it.
        window_->close();
    }
}

bool WindowGuard::holdClose() {
    bool firstHold = false;
    if (decision_.requestClose(&firstHold)) {
        return false;
    }
    if (firstHold && cancel_) {
        cancel_();
    }
    return true;
}

bool WindowGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && holdClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
