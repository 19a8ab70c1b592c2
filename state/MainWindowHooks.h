#pragma once

// What a tool window asks of the main window, without reaching into its controls. The
// main window installs the hooks while it exists; before that, and after, the calls do
// nothing.

#include <QByteArray>
#include <QTimer>
#include <cstdint>
#include <functional>

struct MainWindowHooks {
    // Disables (true) or enables again (false) what the main window must not offer while
    // a tool's operation runs, such as its Connect button.
    std::function<void(bool busy)> setBusy;
    // Shows an elapsed-time text, as FormatElapsed gives it, in the main window's time panel.
    std::function<void(const QByteArray& elapsedText)> showElapsed;
};

// Installs `hooks` for `owner`; a later install replaces them. Uninstalling with an
// owner that no longer holds the hooks leaves them alone.
void InstallMainWindowHooks(const void* owner, MainWindowHooks hooks);
void UninstallMainWindowHooks(const void* owner);

void SetMainWindowBusy(bool busy);
void ShowMainElapsed(const QByteArray& elapsedText);

// The main window's elapsed-time panel while a tool window's operation runs (a memory or
// journal read): from start() it shows the time since then, refreshed every 100 ms as the
// script run's does, and stop() shows the final time.
class MainElapsedClock {
public:
    MainElapsedClock();
    void start();
    void stop();
    bool running() const { return running_; }
    // Seconds since start() (until stop(): the whole operation), on the toolkit's clock.
    double seconds() const;

private:
    void show();

    QTimer timer_;
    std::int64_t startNs_ = 0;
    std::int64_t stopNs_ = 0;
    bool running_ = false;
};
