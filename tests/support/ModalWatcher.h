#pragma once

// Deals with the modal dialogs a test opens through exec(): while the watcher lives, each
// modal dialog that appears is handed to `onShown` (which may inspect it, press one of its
// buttons, or open another modal dialog, which is handed over in turn) and then closed if
// still open, so exec() returns.

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class QDialog;

class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(std::function<void(QDialog*)> onShown = {});

    // Modal dialogs seen so far.
    int shown() const { return shown_; }

private:
    void poll();

    std::function<void(QDialog*)> onShown_;
    QTimer timer_;
    int shown_ = 0;
    QList<QDialog*> handling_;
};
