/*
 * A fake serial port driven by the ScriptedToolkit's test clock. write records each request and
 * asks the responder for timed chunks, queued in pending_ at times counted from the write. release
 * moves chunks whose time has come into available_, where readByte takes them one byte at a time.
 * waitForData moves the toolkit clock to the next chunk, scheduled action or timeout, running due
 * actions, so a test can close, lose or wake the port mid-wait. Frame helpers build answers and
 * read requests.
 */
#include "support/ScriptedPort.h"

#include <algorithm>

bool ScriptedPort::open(const QString& path, int baud, QString* error) {
    // failOpen lets a test see the open error path, with a fixed message.
    if (failOpen) {
        if (error) {
            *error = QStringLiteral("No such file or directory");
        }
        return false;
    }
    openedPath = path;
    openedBaud = baud;
    open_ = true;
    // Bytes from an earlier open are dropped, so nothing leaks into the new session.
    pending_.clear();
    available_.clear();
    return true;
}

void ScriptedPort::release() {
    const std::int64_t now = tk_.monotonicNs();
    // Moving stops at the first front chunk not yet due.
    while (!pending_.empty() && pending_.front().atNs <= now) {
        available_ += pending_.front().bytes;
        pending_.pop_front();
    }
}

int ScriptedPort::bytesWaiting() {
    if (!open_) {
        return 0;
    }
    release();
    return static_cast<int>(available_.size());
}

void ScriptedPort::discardInput() {
    // What has arrived by now goes; what is still on its way comes later.
    release();
    available_.clear();
}

std::int64_t ScriptedPort::write(const std::uint8_t* data, int length) {
    if (!open_) {
        return 0;
    }
    // A closed port records nothing and accepts 0 bytes. An open one without a responder still
    // records the request and accepts it all.
    const QByteArray request(reinterpret_cast<const char*>(data), length);
    requests_ << request;
    if (responder_) {
        std::int64_t at = tk_.monotonicNs();
        for (const TimedChunk& chunk : responder_(request)) {
            // Delays add up: chunks {5, a} and {10, b} written at time t arrive at t+5 ms and t+15
            // ms.
            at += chunk.afterMs * 1000000;
            pending_.push_back({at, chunk.bytes});
        }
    }
    return length;
}

bool ScriptedPort::readByte(std::uint8_t* byte) {
    // Only released bytes are read. Callers learn of new bytes through bytesWaiting or
    // waitForData, which release them.
    if (!open_ || available_.isEmpty()) {
        return false;
    }
    *byte = static_cast<std::uint8_t>(available_.at(0));
    available_.remove(0, 1);
    return true;
}

PortWait ScriptedPort::waitForData(std::int64_t timeoutNs) {
    if (!open_) {
        return PortWait::Closed;
    }
    if (bytesWaiting() > 0) {
        return PortWait::Data;
    }
    // The clock moves to the next of: the next chunk, a scheduled action, the timeout.
    const std::int64_t end = tk_.monotonicNs() + timeoutNs;
    waiting_ = true;
    woken_ = false;
    for (;;) {
        std::int64_t next = end;
        if (!pending_.empty()) {
            next = std::min(next, pending_.front().atNs);
        }
        const std::int64_t scheduled = tk_.nextScheduledNs();
        if (scheduled >= 0) {
            next = std::min(next, scheduled);
        }
        // advanceNs ignores non-positive steps, so an overdue action never moves the clock back.
        tk_.advanceNs(next - tk_.monotonicNs());
        // A scheduled action may close or lose the port, or call wake, and the checks below see
        // that.
        tk_.runScheduled();
        if (!open_) {
            waiting_ = false;
            return PortWait::Closed;
        }
        if (bytesWaiting() > 0) {
            waiting_ = false;
            return PortWait::Data;
        }
        // A wake ends the wait as Timeout even before `end`.
        if (woken_ || tk_.monotonicNs() >= end) {
            waiting_ = false;
            return PortWait::Timeout;
        }
    }
}

void ScriptedPort::wake() {
    // A wake outside a wait has no effect.
    if (waiting_) {
        woken_ = true;
    }
}

void ScriptedPort::lose(const QString& reason) {
    // The port is closed before the loss is reported.
    close();
    reportLost(reason);
}

// The layout is 01, LEN (0x2B plus data size), SEQ, CMD, data, 04, status, 05, a four-character
// check, then 03. The check is the byte sum from LEN through 05, written as four nibbles, high
// first, each plus 0x30. For example, a sum of 0x1A3 gives 0x30 0x31 0x3A 0x33.
QByteArray ResponseFrame(std::uint8_t seq, std::uint8_t cmd, const QByteArray& data,
                         const QByteArray& status) {
    QByteArray body;
    body += char(0x2B + data.size());
    body += char(seq);
    body += char(cmd);
    body += data;
    body += char(0x04);
    body += status;
    body += char(0x05);
    unsigned sum = 0;
    for (char c : body) {
        sum += static_cast<std::uint8_t>(c);
    }
    QByteArray frame(1, char(0x01));
    frame += body;
    for (int shift = 12; shift >= 0; shift -= 4) {
        frame += char(0x30 + ((sum >> shift) & 0x0F));
    }
    frame += char(0x03);
    return frame;
}

std::uint8_t RequestSeq(const QByteArray& request) {
    // The request needs at least three bytes; index 2 is SEQ after 01 and LEN.
    return static_cast<std::uint8_t>(request.at(2));
}

std::uint8_t RequestCmd(const QByteArray& request) {
    // Index 3 is the command.
    return static_cast<std::uint8_t>(request.at(3));
}
