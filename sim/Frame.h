#pragma once

// The printer's side of the frame format: reading request frames out of a byte stream
// and building response frames.
//
// Request:  01 LEN SEQ CMD DATA(n) 05 BCC(4) 03            LEN = 0x24 + n, n <= 219
// Response: 01 LEN SEQ CMD DATA(n) 04 S0..S5 05 BCC(4) 03  LEN = 0x2B + n, n <= 212
// BCC is the sum of the bytes from LEN to the 05 inclusive, as four characters
// 0x30 + nibble, most significant first.

#include <QByteArray>
#include <QList>
#include <array>

namespace fpsim {

using StatusBytes = std::array<quint8, 6>;

constexpr char kStart = 0x01;
constexpr char kEnd = 0x03;
constexpr char kSeparator = 0x04;
constexpr char kChecksumMark = 0x05;
constexpr char kWait = 0x16;

constexpr int kMaxRequestData = 219;
constexpr int kMaxResponseData = 212;

// The four checksum characters of the bytes from LEN to the 05 inclusive.
QByteArray Checksum(const QByteArray& summed);

// A whole response frame; data longer than kMaxResponseData is cut.
QByteArray BuildResponse(quint8 seq, quint8 cmd, const QByteArray& data, const StatusBytes& status);

struct Request {
    quint8 seq = 0;
    quint8 cmd = 0;
    QByteArray data;
    QByteArray frame;  // the whole frame, 01 .. 03
};

// What the reader made of the bytes it was given, in the order they arrived.
struct ReaderEvent {
    enum Kind { Frame, Ignored };
    Kind kind = Frame;
    Request request;               // Frame
    QByteArray bytes;              // Ignored: the bytes dropped
    const char* reason = nullptr;  // Ignored: why, for the trace
};

// Collects request frames from a stream that may hold garbage, broken frames and frames
// split across reads. A frame is taken by its LEN; when it does not check out, reading
// starts again at the next 0x01 after its start, so a broken frame never swallows a
// good one that follows it. At most one frame's worth of bytes is ever held.
class RequestReader {
public:
    QList<ReaderEvent> feed(const QByteArray& bytes);

    // Drops a frame that stopped arriving half way (the caller decides when).
    QList<ReaderEvent> expire();

    bool hasPartialFrame() const { return !pending_.isEmpty(); }

private:
    void scan(QList<ReaderEvent>* events);
    void drop(int count, const char* reason, QList<ReaderEvent>* events);

    QByteArray pending_;  // starts with 0x01 whenever it is not empty
};

}  // namespace fpsim
