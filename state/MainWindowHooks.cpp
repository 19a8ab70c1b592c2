/*
 * Holds the one set of main-window hooks together with the pointer of whoever installed them, and
 * the forwarding calls do nothing while a hook is empty. MainElapsedClock times an operation on
 * the toolkit's monotonic clock and pushes the formatted time through ShowMainElapsed at start, on
 * every 100 ms tick and once more at stop.
 */
#include "state/MainWindowHooks.h"

#include "state/LogOutput.h"
#include "toolkit/Toolkit.h"

#include <utility>

namespace {
const void* Owner = nullptr;
MainWindowHooks Hooks;
}  // namespace

void InstallMainWindowHooks(const void* owner, MainWindowHooks hooks) {
    Owner = owner;
    Hooks = std::move(hooks);
}

void UninstallMainWindowHooks(const void* owner) {
    // Only the current owner clears the hooks, so a window going away cannot remove hooks that a
    // newer one installed.
    if (owner == Owner) {
        Owner = nullptr;
        Hooks = MainWindowHooks{};
    }
}

void SetMainWindowBusy(bool busy) {
    if (Hooks.setBusy) {
        Hooks.setBusy(busy);
    }
}

void ShowMainElapsed(const QByteArray& elapsedText) {
    if (Hooks.showElapsed) {
        Hooks.showElapsed(elapsedText);
    }
}

MainElapsedClock::MainElapsedClock() {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] { show(); });
}

void MainElapsedClock::start() {
    startNs_ = toolkit::tk().monotonicNs();
    running_ = true;
    show();
    timer_.start();
}

void MainElapsedClock::stop() {
    if (!running_) {
        return;
    }
    timer_.stop();
    stopNs_ = toolkit::tk().monotonicNs();
    running_ = false;
    show();
}

double MainElapsedClock::seconds() const {
    // While running, the end is read fresh on each call; after stop() the stored stop time keeps
    // the shown value fixed.
    const std::int64_t end = running_ ? toolkit::tk().monotonicNs() : stopNs_;
    return (end - startNs_) / 1e9;
}

void MainElapsedClock::show() {
    ShowMainElapsed(FormatElapsed(QByteArray(), seconds()));
}
