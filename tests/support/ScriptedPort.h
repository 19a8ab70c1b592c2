#pragma once

// A port device for tests of the exchange: each request frame written to it is handed to
// a responder, whose answer is played back as timed chunks on the scripted toolkit's
// test clock. Nothing takes real time.

#include "link/PortDevice.h"
#include "support/ScriptedToolkit.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <functional>

struct TimedChunk {
    std::int64_t afterMs;  // delay after the previous chunk (the first: after the request)
    QByteArray bytes;
};
using Answer = QList<TimedChunk>;

class ScriptedPort : public PortDevice {
public:
    using Responder = std::function<Answer(const QByteArray& request)>;

    explicit ScriptedPort(toolkit::ScriptedToolkit& toolkit) : tk_(toolkit) {}

    void setResponder(Responder responder) { responder_ = std::move(responder); }
    const QList<QByteArray>& requests() const { return requests_; }

    bool open(const QString& path, int baud, QString* error) override;
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    int bytesWaiting() override;
    void discardInput() override;
    std::int64_t write(const std::uint8_t* data, int length) override;
    bool readByte(std::uint8_t* byte) override;
    PortWait waitForData(std::int64_t timeoutNs) override;
    void wake() override;
    // The device disappears, as a pulled adapter does: closed, then reported lost.
    void lose(const QString& reason = QStringLiteral("the device hung up"));

    bool failOpen = false;
    QString openedPath;
    int openedBaud = 0;

private:
    struct Pending {
        std::int64_t atNs;
        QByteArray bytes;
    };
    void release();

    toolkit::ScriptedToolkit& tk_;
    Responder responder_;
    QList<QByteArray> requests_;
    std::deque<Pending> pending_;
    QByteArray available_;
    bool open_ = false;
    bool waiting_ = false;
    bool woken_ = false;
};

// Frame helpers written from the frame layout, for building answers in tests.
QByteArray ResponseFrame(std::uint8_t seq, std::uint8_t cmd, const QByteArray& data,
                         const QByteArray& status = QByteArray(6, char(0x80)));
// The SEQ and command of a request frame.
std::uint8_t RequestSeq(const QByteArray& request);
std::uint8_t RequestCmd(const QByteArray& request);
