#pragma once

// A record of the traffic on the port: every frame sent and every byte received, one line
// each, in the simulated printer's trace format so that the two traces of one run line up:
//
//   2026-12-12T17:40:01.123 TX 01 24 20 4A 05 30 30 39 33 03
//   2026-12-12T17:40:01.140 RX 01 2B 20 4A 04 80 80 80 80 80 80 05 30 33 39 3E 03
//   2026-12-12T17:40:03.150 RX  (no answer)
//
// TX is what the link sent, RX what it received (the printer's trace has them the other
// way round). Received bytes are gathered into one line per frame: a line ends with the
// 0x03 that ends a frame, a wait byte 0x16 between frames stands on a line of its own,
// and what has come when reception ends or input is dropped ends its line with a note.
// Times come from the monotonic clock, written as local time from the moment the trace
// was opened, so they never go backwards and still read as the printer's do.
//
// Tracing is off unless started; the exchange then pays one pointer test per byte.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>

class LinkTrace {
public:
    LinkTrace() = default;
    ~LinkTrace();
    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

    // Appends to `path`. False with `error` set when it cannot be opened.
    bool open(const QString& path, QString* error);
    void close();
    // Syncs what was written to the disk. The first failure of a write or a sync, as
    // "cannot write the trace file PATH: why"; empty while every one succeeded. After a
    // failure nothing more is written, so the file holds whole lines up to there.
    QString sync();
    QString failure() const { return failure_; }

    void sent(const std::uint8_t* bytes, int length);
    void received(std::uint8_t byte);
    // Reception of one attempt is over: what has come so far ends its line.
    void receptionEnded(bool timedOut);
    // Input that waited when a new request went out, dropped unread by the exchange.
    void dropped(const QByteArray& bytes);

    // The longest line of received bytes; more starts a new line.
    static constexpr int MaxLineBytes = 256;

private:
    QByteArray timestamp(std::int64_t monotonicNs) const;
    void writeLine(std::int64_t monotonicNs, const char* direction, const QByteArray& bytes,
                   const QByteArray& note);
    void flushReceived(const QByteArray& note);

    void fail(int error);

    std::FILE* file_ = nullptr;
    QString path_;
    QString failure_;
    std::int64_t openedNs_ = 0;
    std::int64_t openedMs_ = 0;   // local time at opening, ms since the epoch
    QByteArray pending_;          // received bytes of the line being gathered
    std::int64_t pendingNs_ = 0;  // when its first byte came
};

// The trace in use; null when tracing is off.
extern LinkTrace* ActiveLinkTrace;

// Starts tracing the link into `path` (appended to). False with `error` set when the file
// cannot be opened; tracing then stays as it was.
bool StartLinkTrace(const QString& path, QString* error);
void StopLinkTrace();
// The trace synced to the disk: its first failure (see LinkTrace::sync), empty when it has
// none or tracing is off.
QString SyncLinkTrace();
