#pragma once

// The serial device behind the link: open and close, plus the raw operations the
// frame exchange is built on. The application uses a real serial port; tests use a
// scripted device that plays answers on a test clock.

#include <QString>
#include <cstdint>
#include <functional>

enum class PortWait { Data, Timeout, Closed };

class PortDevice {
public:
    virtual ~PortDevice() = default;

    // Opens `path` raw at `baud` bit/s, 8 data bits, no parity, one stop bit, DTR off,
    // for exclusive use. On failure returns false and describes why in `error`.
    virtual bool open(const QString& path, int baud, QString* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Received bytes waiting to be read; 0 when closed.
    virtual int bytesWaiting() = 0;
    // Drops every received byte not yet read, including what the driver still holds.
    virtual void discardInput() = 0;
    // Writes all bytes and returns once they have left the driver, handling window events
    // while it waits; returns the count written.
    virtual std::int64_t write(const std::uint8_t* data, int length) = 0;
    // Reads one waiting byte; false when none could be read.
    virtual bool readByte(std::uint8_t* byte) = 0;
    // Waits until bytes are waiting or `timeoutNs` has passed, handling window events
    // meanwhile. Returns Closed when the port is (or becomes) closed.
    virtual PortWait waitForData(std::int64_t timeoutNs) = 0;
    // Ends a waitForData in progress now: it returns Timeout unless bytes are waiting.
    // Called from an event handled during the wait (a Cancel); no effect otherwise.
    virtual void wake() {}

    // Called once when an open device disappears (an adapter pulled out, the far end of
    // a pseudo-terminal gone). The device is closed before the call.
    void setLostHandler(std::function<void(const QString& reason)> handler) {
        lostHandler_ = std::move(handler);
    }

protected:
    void reportLost(const QString& reason) {
        if (lostHandler_) {
            lostHandler_(reason);
        }
    }

private:
    std::function<void(const QString&)> lostHandler_;
};
