/*
 * Polls every 5 ms for the active modal widget. A visible QDialog that is not already being
 * handled is counted, handed to onShown_, and then rejected if still visible, so that its exec()
 * returns.
 */
#include "support/ModalWatcher.h"

#include <QApplication>
#include <QDialog>

ModalWatcher::ModalWatcher(std::function<void(QDialog*)> onShown) : onShown_(std::move(onShown)) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
    timer_.start();
}

void ModalWatcher::poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // handling_ holds dialogs whose onShown_ call is still running; a nested exec() keeps the
    // timer firing, and this check stops the same dialog being handed over twice.
    if (!dialog || !dialog->isVisible() || handling_.contains(dialog)) {
        return;
    }
    handling_.append(dialog);
    ++shown_;
    if (onShown_) {
        onShown_(dialog);
    }
    if (dialog->isVisible()) {
        dialog->reject();
    }
    handling_.removeOne(dialog);
}
