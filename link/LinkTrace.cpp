/*
 * Writes the link trace. A sent frame goes out as one TX line at once, while received bytes gather
 * in pending_ until a frame end, a lone wait byte, the line limit, the end of reception or a drop
 * closes their line. Every line is flushed as it is written, and the first write or sync failure
 * is kept in failure_ and stops all further writing.
 */
#include "link/LinkTrace.h"

#include "toolkit/Toolkit.h"

#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

LinkTrace* ActiveLinkTrace = nullptr;

namespace {
std::unique_ptr<LinkTrace> startedTrace;
}

LinkTrace::~LinkTrace() {
    close();
}

bool LinkTrace::open(const QString& path, QString* error) {
    close();
    // "a" appends, so earlier traces in the file are kept; "e" is the glibc flag for
    // close-on-exec.
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "ae");
    if (!file) {
        if (error) {
            *error = QStringLiteral("Cannot open the trace file %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    file_ = file;
    path_ = path;
    failure_.clear();
    // Both clocks are read together: timestamp() adds the monotonic time since here to this wall
    // time, so lines never go backwards even if the wall clock is changed.
    openedNs_ = toolkit::tk().monotonicNs();
    openedMs_ = toolkit::tk().wallClock().toMSecsSinceEpoch();
    return true;
}

void LinkTrace::close() {
    if (file_) {
        flushReceived({});
        std::fclose(file_);
        file_ = nullptr;
    }
}

void LinkTrace::fail(int error) {
    // Only the first failure is kept, so the message names the write that first went wrong.
    if (failure_.isEmpty()) {
        failure_ = QStringLiteral("cannot write the trace file %1: %2")
                       .arg(path_, QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString LinkTrace::sync() {
    if (file_ && failure_.isEmpty() &&
        (std::fflush(file_) != 0 || (::fsync(::fileno(file_)) != 0 && errno != EINVAL))) {
        fail(errno);
    }
    return failure_;
}

QByteArray LinkTrace::timestamp(std::int64_t monotonicNs) const {
    // Example: opened at 1000 ms wall and 5000000000 ns monotonic, a byte at 5250000000 ns is
    // stamped 1000 + 250 = 1250 ms.
    const std::int64_t ms = openedMs_ + (monotonicNs - openedNs_) / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        .toLatin1();
}

void LinkTrace::writeLine(std::int64_t monotonicNs, const char* direction, const QByteArray& bytes,
                          const QByteArray& note) {
    if (!file_ || !failure_.isEmpty()) {
        return;
    }
    QByteArray line = timestamp(monotonicNs) + ' ' + direction;
    if (!bytes.isEmpty()) {
        line += ' ' + bytes.toHex(' ').toUpper();
    }
    if (!note.isEmpty()) {
        line += "  (" + note + ')';
    }
    line += '\n';
    // Each line reaches the file at once: a trace is read when something went wrong.
    if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file_) !=
            static_cast<size_t>(line.size()) ||
        std::fflush(file_) != 0) {
        fail(errno);
    }
}

void LinkTrace::flushReceived(const QByteArray& note) {
    if (!pending_.isEmpty()) {
        writeLine(pendingNs_, "RX", pending_, note);
        pending_.clear();
    }
}

void LinkTrace::sent(const std::uint8_t* bytes, int length) {
    flushReceived({});
    writeLine(toolkit::tk().monotonicNs(), "TX",
              QByteArray(reinterpret_cast<const char*>(bytes), length), {});
}

void LinkTrace::received(std::uint8_t byte) {
    if (pending_.isEmpty()) {
        pendingNs_ = toolkit::tk().monotonicNs();
    }
    pending_ += static_cast<char>(byte);
    // A 0x16 closes its line only as the line's first byte, so a wait byte between frames stands
    // alone while one inside a frame stays in it.
    if (byte == 0x03 || (byte == 0x16 && pending_.size() == 1) || pending_.size() >= MaxLineBytes) {
        flushReceived({});
    }
}

void LinkTrace::receptionEnded(bool timedOut) {
    if (!timedOut) {
        flushReceived({});
    } else if (pending_.isEmpty()) {
        writeLine(toolkit::tk().monotonicNs(), "RX", {}, "no answer");
    } else {
        flushReceived("incomplete, then silence");
    }
}

void LinkTrace::dropped(const QByteArray& bytes) {
    flushReceived({});
    // Split at MaxLineBytes: 600 dropped bytes make lines of 256, 256 and 88.
    for (int at = 0; at < bytes.size(); at += MaxLineBytes) {
        writeLine(toolkit::tk().monotonicNs(), "RX", bytes.mid(at, MaxLineBytes),
                  "dropped: came before the next request");
    }
}

bool StartLinkTrace(const QString& path, QString* error) {
    auto trace = std::make_unique<LinkTrace>();
    if (!trace->open(path, error)) {
        return false;
    }
    // The previous trace is replaced, and closed, only after the new file opened, so a failed
    // start leaves tracing as it was.
    startedTrace = std::move(trace);
    ActiveLinkTrace = startedTrace.get();
    return true;
}

QString SyncLinkTrace() {
    return ActiveLinkTrace ? ActiveLinkTrace->sync() : QString();
}

void StopLinkTrace() {
    ActiveLinkTrace = nullptr;
    startedTrace.reset();
}
