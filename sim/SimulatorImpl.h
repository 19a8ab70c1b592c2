#pragma once

// The simulated printer's inner state, shared by the files that make it up: the controls
// (Simulator.cpp), the port (SimulatorPort.cpp), the trace (SimulatorTrace.cpp), the
// modelled line (SimulatorLine.cpp), the answering worker (SimulatorAnswers.cpp) and the
// faults worked into answers (SimulatorFaults.cpp). Not for use outside the simulator.

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <time.h>

#include "sim/Commands.h"
#include "sim/Frame.h"
#include "sim/Simulator.h"

namespace fpsim {

constexpr int kFaultCount = static_cast<int>(Fault::NoiseAfter) + 1;
using FaultSet = std::array<bool, kFaultCount>;

constexpr qint64 kMs = 1000000;  // nanoseconds

// The monotonic clock in nanoseconds, and a span of nanoseconds as a timespec.
qint64 NowNs();
timespec ToTimespec(qint64 ns);

// "what: the system's text for errno".
QString SystemError(const char* what);

// The serial number as the printer gives it: "FS00000001".
QByteArray SerialText(qint64 serial);

// The answer as sent, with the faults of this answer worked in.
QByteArray FaultyResponse(const Request& request, const QByteArray& data, const StatusBytes& status,
                          const FaultSet& faults);
// The names of the faults in `faults`, comma-separated.
QString FaultList(const FaultSet& faults);

struct Simulator::Impl {
    enum class Woke { Deadline, Signal, Stop };

    Options options;
    const CommandTable commands = StandardCommands();

    // Guards the printer and its settings, shared between the worker and the callers.
    mutable std::mutex mutex;
    PrinterState state;
    std::set<int> errorCommands;            // answered with the common error bit
    int serialCommand = 0;                  // answered with the serial number; 0: none
    qint64 serial = 1;                      // the serial number, one more at each come-back
    std::array<int, kFaultCount> faults{};  // answers left: 0 none, -1 every answer
    int waitEveryMs = 0;
    int waitForMs = 0;
    int delayMs = 0;     // answers start this late
    int delayCount = 0;  // answers left to delay: -1 every answer
    bool pace = false;
    int paceBaud = 0;
    int requestCount = 0;
    QByteArray lastRequest;
    QByteArray lastRequestData;
    QString portPath;
    QString publishedPath;
    // The published link's name kept while the port is away, so that it comes back
    // under the same name.
    QString keptName;

    std::mutex traceMutex;
    std::FILE* trace = nullptr;

    // Owned by start() and stop(); the worker only uses them in between.
    int masterFd = -1;
    int slaveFd = -1;
    int wakeFd = -1;
    std::thread worker;
    std::atomic<bool> stopping{false};
    RequestReader reader;  // worker only
    // The modelled line, worker only: when the last byte read from the client has
    // arrived, and when the line towards the client is free again.
    qint64 rxLineNs = 0;
    qint64 txLineNs = 0;
    std::minstd_rand noise{20260101};

    // The port (SimulatorPort.cpp).
    bool openPort(QString* error);
    void closeFds();
    bool publish(QString* error);
    void unpublish();

    // The trace (SimulatorTrace.cpp).
    bool openTrace(const QString& path, QString* error);
    void traceLine(const char* direction, const QByteArray& bytes, const QString& note);

    // The modelled line (SimulatorLine.cpp).
    void wake() const;
    void drainWake() const;
    Woke sleepUntil(qint64 deadline);
    bool waitUntil(qint64 deadline);
    bool writeAll(const char* bytes, int size);
    int lineBaud() const;
    int speed() const;
    qint64 byteNs() const;
    bool send(const QByteArray& bytes);
    bool sendWaitBytes();
    bool sendWorkBytes(int ms);

    // The worker (SimulatorAnswers.cpp).
    void run();
    bool receive(const QByteArray& bytes);
    bool handle(const QList<ReaderEvent>& events, qint64 arrivedNs);
    bool answer(const Request& request, qint64 arrivedNs);
};

}  // namespace fpsim
