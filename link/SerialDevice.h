#pragma once

#include "link/PortDevice.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// A real serial port through termios. Received bytes are read as soon as the device
// signals them (a socket notifier in the event loop) into a buffer the exchange takes
// them from one at a time; the buffer keeps at most MaxUnreadInput unread bytes, the
// newest. Waiting handles window events until bytes arrive, a precise timer runs out or
// the port closes, so an idle wait costs next to no processor time.
class SerialDevice : public QObject, public PortDevice {
    Q_OBJECT
public:
    explicit SerialDevice(QObject* parent = nullptr);
    ~SerialDevice() override;

    bool open(const QString& path, int baud, QString* error) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    int bytesWaiting() override;
    void discardInput() override;
    std::int64_t write(const std::uint8_t* data, int length) override;
    bool readByte(std::uint8_t* byte) override;
    PortWait waitForData(std::int64_t timeoutNs) override;
    void wake() override { endWait(); }

    // Unread input kept at most; older bytes are dropped as newer ones arrive.
    static constexpr int MaxUnreadInput = 32768;
    // Bytes taken from the device since it was opened, dropped ones included.
    std::int64_t receivedCount() const { return receivedCount_; }
    // Bytes held in memory, read ones not yet released included.
    int heldBytes() const { return static_cast<int>(received_.size()); }

private:
    void readAvailable();
    void lost(const QString& reason);
    void endWait();
    // Handles window events for up to `ms` milliseconds, or until input arrives or the
    // port closes.
    void waitEvents(std::int64_t ms);

    int fd_ = -1;
    int baud_ = 0;
    std::int64_t receivedCount_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray received_;
    int readPosition_ = 0;
    QTimer waitTimer_;
    bool waiting_ = false;
    bool waitEnded_ = false;
};
