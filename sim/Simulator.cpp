// The simulated printer's controls: starting and stopping it, taking its port away and
// back, and the settings callers change while it runs.

#include "sim/Simulator.h"

#include <QDateTime>
#include <QFileInfo>

#include "sim/SimulatorImpl.h"

namespace fpsim {

// Zero-pads to eight digits without cutting longer numbers: 42 gives "FS00000042".
QByteArray SerialText(qint64 serial) {
    return "FS" + QByteArray::number(serial).rightJustified(8, '0');
}

// Pacing is copied out of the options so that setPacing can change it later under the mutex.
Simulator::Simulator(Options options) : d_(new Impl) {
    d_->options = options;
    d_->state.journal = Journal(options.journal);
    d_->pace = options.pace;
    d_->paceBaud = options.paceBaud;
}

// stop runs first, so the worker thread has ended and the port is closed before openTrace is
// called with an empty path.
Simulator::~Simulator() {
    stop();
    d_->openTrace(QString(), nullptr);
}

// `error` may be null. The trace file is opened once and then cleared from the options, so a later
// start (as from setPresent) keeps the trace already open instead of reopening it. A port or
// publish failure closes whatever descriptors were opened.
bool Simulator::start(QString* error) {
    QString message;
    QString* err = error ? error : &message;
    if (d_->worker.joinable()) {
        *err = QStringLiteral("the simulator is already running");
        return false;
    }
    if (!d_->options.traceFile.isEmpty()) {
        if (!d_->openTrace(d_->options.traceFile, err)) {
            return false;
        }
        d_->options.traceFile.clear();
    }
    if (!d_->openPort(err) || (d_->options.publish && !d_->publish(err))) {
        d_->closeFds();
        return false;
    }
    // A previous stop left this true; it must be reset before the thread starts, or run would see
    // it set.
    d_->stopping = false;
    d_->reader = RequestReader();
    d_->worker = std::thread([this] { d_->run(); });
    return true;
}

// Closing and unpublishing also run when no worker was started, so stop is harmless to call twice.
void Simulator::stop() {
    if (d_->worker.joinable()) {
        d_->stopping = true;
        d_->wake();
        d_->worker.join();
    }
    d_->closeFds();
    d_->unpublish();
}

// Presence is whether the worker thread runs. Removal remembers the published file name in
// keptName before stop unpublishes it. Return raises the serial number, and keptName is cleared
// whether or not start succeeds.
bool Simulator::setPresent(bool present, QString* error) {
    if (present == d_->worker.joinable()) {
        return true;
    }
    if (!present) {
        d_->keptName = QFileInfo(publishedPath()).fileName();
        stop();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        ++d_->serial;  // another printer
    }
    const bool started = start(error);
    d_->keptName.clear();
    return started;
}

// Restarts the serial number at `first`, for the command `cmd`.
void Simulator::setSerialCommand(int cmd, qint64 first) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->serialCommand = cmd;
    d_->serial = first;
}

QByteArray Simulator::serialNumber() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return SerialText(d_->serial);
}

bool Simulator::present() const {
    return d_->worker.joinable();
}

QString Simulator::portPath() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->portPath;
}

QString Simulator::publishedPath() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->publishedPath;
}

void Simulator::setFault(Fault fault, int count) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        // Any negative count is stored as -1.
        d_->faults[static_cast<int>(fault)] = count < 0 ? -1 : count;
    }
    d_->wake();
}

void Simulator::clearFaults() {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->faults.fill(0);
    }
    d_->wake();
}

void Simulator::setWaitBytes(int everyMs, int forMs) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->waitEveryMs = qMax(0, everyMs);
        d_->waitForMs = qMax(0, forMs);
    }
    d_->wake();
}

void Simulator::setAnswerDelay(int ms, int count) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->delayMs = qMax(0, ms);
        // A delay of 0 or less also turns the count off; a negative count becomes -1.
        d_->delayCount = ms <= 0 ? 0 : (count < 0 ? -1 : count);
    }
    d_->wake();
}

void Simulator::setStatusBit(int byteIndex, int bit, bool on) {
    // Only status bytes 0 to 5 and bits 0 to 7 are accepted; anything else is ignored.
    if (byteIndex < 0 || byteIndex >= 6 || bit < 0 || bit > 7) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        quint8& status = d_->state.status[byteIndex];
        status = on ? (status | (1 << bit)) : (status & ~(1 << bit));
    }
    d_->wake();
}

void Simulator::setErrorCommand(int cmd, bool on) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (on) {
        d_->errorCommands.insert(cmd);
    } else {
        d_->errorCommands.erase(cmd);
    }
}

QDateTime Simulator::clock() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    // The printer's clock is the host clock moved by the state's offset in seconds.
    return QDateTime::currentDateTime().addSecs(d_->state.clockOffsetSecs);
}

void Simulator::setPacing(bool on, int baud) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->pace = on;
        d_->paceBaud = qMax(0, baud);
    }
    d_->wake();
}

void Simulator::setFiscalMemorySize(int kib) {
    // Sizes other than 64, 128 or 256 KiB are ignored and keep the current size.
    if (IsFiscalMemorySize(kib)) {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->state.memories.fiscalKiB = kib;
    }
}

void Simulator::setRawJournalSize(qint64 bytes) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->state.memories.journalSize = qMax<qint64>(0, bytes);
}

void Simulator::setUnreadableArea(Memory memory, const UnreadableArea& area) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    (memory == Memory::Code ? d_->state.memories.unreadableCode
                            : d_->state.memories.unreadableFiscal) = area;
}

void Simulator::setJournal(const JournalOptions& options) {
    // The new journal is built before the lock is taken, so the worker does not wait while its
    // lines are generated. It replaces the old one whole, so any "N" read under way is lost.
    Journal journal(options);
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->state.journal = std::move(journal);
}

Journal Simulator::journal() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    // Returns a copy taken under the lock, so the caller's journal does not change when the worker
    // later answers requests.
    return d_->state.journal;
}

bool Simulator::setTraceFile(const QString& path, QString* error) {
    return d_->openTrace(path, error);
}

int Simulator::requestCount() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->requestCount;
}

QByteArray Simulator::lastRequest() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->lastRequest;
}

QByteArray Simulator::lastRequestData() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->lastRequestData;
}

}  // namespace fpsim
