#pragma once

// SIGINT and SIGTERM as an event: the handler only writes the signal's number into a
// pipe, and a socket notifier on the pipe's other end emits stopRequested from the event
// loop, where stopping the run is safe. A code that blocks outside the event loop (reading
// the script from a FIFO) waits on wakeFd() as well, so the first signal is honoured at any
// moment. A second signal, of either kind, ends the program at once.

#include <QObject>

class QSocketNotifier;

namespace runner {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // Readable once a signal has come (the byte stays until the event loop reads it).
    static int wakeFd();
    // The signal that has come (SIGINT or SIGTERM), 0 while none has.
    static int pending();

signals:
    void stopRequested(int signal);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace runner
