/*
 * Builds response frames and pulls request frames out of a byte stream. BuildResponse lays out the
 * bytes from LEN to the 05, then wraps them in 01, their Checksum and 03. RequestReader keeps
 * unread bytes in pending_: feed appends to it and scan takes whole frames off the front. Anything
 * that does not check out becomes an Ignored event through drop, so events come out in stream
 * order. expire forces out a stalled partial frame and rescans what follows it.
 */
#include "sim/Frame.h"

namespace fpsim {

namespace {

constexpr quint8 kRequestLenBase = 0x24;   // LEN of a request without data
constexpr quint8 kResponseLenBase = 0x2B;  // LEN of a response without data
// A request frame is its data length plus these ten bytes, so LEN 0x27 (n = 3) means a 13-byte
// frame.
constexpr int kRequestOverhead = 10;       // 01 LEN SEQ CMD 05 BCC(4) 03

quint32 Sum(const QByteArray& bytes) {
    quint32 sum = 0;
    for (char c : bytes) {
        sum += static_cast<quint8>(c);
    }
    return sum;
}

}  // namespace

// Only the low 16 bits of the byte sum appear, one nibble per character plus 0x30. A sum of 0x1A3
// gives nibbles 0, 1, A, 3, so the characters are "01:3", because 0x30 + 10 is ':'.
QByteArray Checksum(const QByteArray& summed) {
    const quint32 sum = Sum(summed);
    QByteArray chars(4, '0');
    for (int i = 0; i < 4; ++i) {
        chars[i] = static_cast<char>(0x30 + ((sum >> (12 - 4 * i)) & 0x0F));
    }
    return chars;
}

QByteArray BuildResponse(quint8 seq, quint8 cmd, const QByteArray& data,
                         const StatusBytes& status) {
    // The data is cut before LEN is computed, so LEN always matches. 212 + 0x2B is 0xFF, the
    // largest value LEN can hold.
    const QByteArray payload = data.left(kMaxResponseData);
    QByteArray summed;
    // 11 extra bytes: LEN, SEQ, CMD, 04, six status bytes and 05.
    summed.reserve(payload.size() + 11);
    summed.append(static_cast<char>(kResponseLenBase + payload.size()));
    summed.append(static_cast<char>(seq));
    summed.append(static_cast<char>(cmd));
    summed.append(payload);
    summed.append(kSeparator);
    for (quint8 s : status) {
        summed.append(static_cast<char>(s));
    }
    summed.append(kChecksumMark);

    QByteArray frame;
    // 6 extra bytes: 01, four checksum characters and 03.
    frame.reserve(summed.size() + 6);
    frame.append(kStart);
    frame.append(summed);
    frame.append(Checksum(summed));
    frame.append(kEnd);
    return frame;
}

QList<ReaderEvent> RequestReader::feed(const QByteArray& bytes) {
    QList<ReaderEvent> events;
    pending_.append(bytes);
    scan(&events);
    return events;
}

QList<ReaderEvent> RequestReader::expire() {
    QList<ReaderEvent> events;
    if (pending_.isEmpty()) {
        return events;
    }
    // Keep whatever follows a later 0x01: a whole frame may sit behind a broken start.
    const int next = pending_.indexOf(kStart, 1);
    // The search starts at index 1, so the stale 0x01 at the front is always dropped and the
    // rescan makes progress.
    drop(next > 0 ? next : pending_.size(), "incomplete frame", &events);
    scan(&events);
    return events;
}

void RequestReader::drop(int count, const char* reason, QList<ReaderEvent>* events) {
    ReaderEvent event;
    event.kind = ReaderEvent::Ignored;
    event.bytes = pending_.left(count);
    event.reason = reason;
    events->append(event);
    pending_.remove(0, count);
}

void RequestReader::scan(QList<ReaderEvent>* events) {
    while (!pending_.isEmpty()) {
        const int start = pending_.indexOf(kStart);
        if (start != 0) {
            drop(start < 0 ? pending_.size() : start, "outside a frame", events);
            continue;
        }
        // LEN has not arrived yet; wait for more bytes.
        if (pending_.size() < 2) {
            return;
        }

        // A candidate that fails is dropped up to the next 0x01 inside it, or whole.
        auto reject = [&](int candidate, const char* reason) {
            const int next = pending_.indexOf(kStart, 1);
            drop(next > 0 && next < candidate ? next : candidate, reason, events);
        };

        const quint8 len = static_cast<quint8>(pending_[1]);
        if (len < kRequestLenBase) {
            // A LEN below 0x24 would give a negative data size. If that LEN byte is itself 0x01,
            // reject drops only the first byte and retries the LEN byte as a start.
            reject(2, "bad length");
            continue;
        }
        const int n = len - kRequestLenBase;
        const int total = n + kRequestOverhead;
        // The frame is not complete yet. LEN at most 0xFF gives a total of at most 229 bytes,
        // which bounds pending_.
        if (pending_.size() < total) {
            return;
        }
        const QByteArray frame = pending_.left(total);
        // With n data bytes, the 05 sits at index 4 + n and the 03 at the last index.
        if (frame[4 + n] != kChecksumMark || frame[total - 1] != kEnd) {
            reject(total, "malformed frame");
            continue;
        }
        // The summed bytes are frame[1] through the 05, 4 + n of them; the four checksum
        // characters follow at 5 + n.
        if (Checksum(frame.mid(1, 4 + n)) != frame.mid(5 + n, 4)) {
            reject(total, "bad checksum");
            continue;
        }

        ReaderEvent event;
        event.kind = ReaderEvent::Frame;
        event.request.seq = static_cast<quint8>(frame[2]);
        event.request.cmd = static_cast<quint8>(frame[3]);
        event.request.data = frame.mid(4, n);
        event.request.frame = frame;
        events->append(event);
        pending_.remove(0, total);
    }
}

}  // namespace fpsim
