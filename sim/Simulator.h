#pragma once

// The simulated printer: answers request frames on a pseudo-terminal the way the printer
// answers them on its serial line, and can be told to misbehave. It runs its own worker
// thread; every method may be called from any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

#include "sim/Journal.h"
#include "sim/Memories.h"

namespace fpsim {

enum class Fault {
    NoAnswer,
    BadChecksum,
    WrongSeq,
    WrongCmd,
    ShortLen,
    SynInside,
    GarbageBefore,
    ByteBeforeEnd,
    NoiseAfter
};

// Names used on the fpsim command line and in the trace: "no-answer", "bad-checksum", ...
QString FaultName(Fault fault);
bool FaultFromName(const QString& name, Fault* fault);
QStringList FaultNames();

struct Options {
    bool publish = false;  // publish the port as a symlink in toolkit::PublishedPortsDir()
    QString traceFile;     // empty: no trace
    bool pace = false;     // model the line: every byte takes 10 bit times, both ways
    int paceBaud = 0;      // 0: the speed the client set on the port, else this

    // The electronic journal's content.
    JournalOptions journal;
};

class Simulator {
public:
    explicit Simulator(Options options = {});
    ~Simulator();  // stops

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal, publishes it if asked, starts the worker thread.
    bool start(QString* error = nullptr);
    // Closes the port (clients see the device disappear) and removes the published link.
    void stop();

    // Takes the port away (stop: clients see the device disappear, the published link
    // goes) or brings it back as a new pseudo-terminal published under the same name, as a
    // printer unplugged from a station and the next one plugged in. The printer's state
    // stays.
    bool setPresent(bool present, QString* error = nullptr);
    bool present() const;

    QString portPath() const;       // e.g. /dev/pts/5
    QString publishedPath() const;  // the symlink, empty when not published

    // The next `count` answers get this fault; -1: every answer; 0 clears it.
    void setFault(Fault fault, int count = -1);
    void clearFaults();
    // Before each answer, send 0x16 every everyMs for forMs ms; (0, 0) turns it off.
    void setWaitBytes(int everyMs, int forMs);
    // The next `count` answers (-1: every answer) start `ms` late, counted from the moment
    // the request has arrived: a slow command, an answer that comes after the client gave
    // up on it, or a printer that pauses (requests that arrive meanwhile are answered
    // after it, in order). 0 ms turns it off.
    void setAnswerDelay(int ms, int count = -1);
    // S0..S5, bit 0..7; bit 7 of every status byte is always set.
    void setStatusBit(int byteIndex, int bit, bool on);
    // Answers of command `cmd` carry the common error bit (S0 bit 5), or no longer do.
    void setErrorCommand(int cmd, bool on = true);
    // Command `cmd` (0: none) is answered with the printer's serial number,
    // "FPSIM,FS00000001": `first` at the start, one more each time the port comes back
    // (setPresent), as the next printer plugged into a station.
    void setSerialCommand(int cmd, qint64 first = 1);
    // The serial number now, "FS00000001".
    QByteArray serialNumber() const;
    // The printer's clock now, as command 61 last set it (the host's clock before that).
    QDateTime clock() const;
    // Model the line at `baud`, or at the client's speed when 0: every byte takes 10 bit
    // times in both directions, so an answer starts no earlier than its request's own
    // bytes would have taken to arrive, and its bytes come one byte time apart.
    void setPacing(bool on, int baud = 0);
    // The fiscal memory's size in KiB: 64, 128 or 256 (others are ignored).
    void setFiscalMemorySize(int kib);
    // The size in bytes of the journal as the raw reads of command 119 "R,Q" see it.
    void setRawJournalSize(qint64 bytes);
    // Reads that touch `area` of `memory` are refused; an empty area clears it.
    void setUnreadableArea(Memory memory, const UnreadableArea& area);
    // Builds the electronic journal afresh (a read under way ends).
    void setJournal(const JournalOptions& options);
    // The electronic journal as it stands (a copy).
    Journal journal() const;
    // Appends a line per frame received and sent; an empty path stops tracing.
    bool setTraceFile(const QString& path, QString* error = nullptr);

    int requestCount() const;            // valid request frames received
    QByteArray lastRequest() const;      // the last valid request frame, whole (0x01 .. 0x03)
    QByteArray lastRequestData() const;  // its DATA field

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace fpsim
