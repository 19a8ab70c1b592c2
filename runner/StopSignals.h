#pragma once

// SIGINT and SIGTERM as an event: the handler only writes the signal's number into a
// pipe, and a socket notifier on the pipe's other end emits stopRequested from the event
// loop, where stopping the run is safe. A second signal ends the program at once (the
// handler is reset after it has run once).

#include <QObject>

class QSocketNotifier;

namespace runner {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested(int signal);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace runner
