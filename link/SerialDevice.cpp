#include "link/SerialDevice.h"

#include <QEventLoop>

SerialDevice::SerialDevice(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialDevice::onError);
    waitTimer_.setSingleShot(true);
    // The default coarse timer may fire up to 5% early; timeouts here must not.
    waitTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitTimer_, &QTimer::timeout, this, &SerialDevice::endWait);
    connect(&port_, &QSerialPort::readyRead, this, &SerialDevice::endWait);
}

SerialDevice::~SerialDevice() {
    port_.close();
}

bool SerialDevice::open(const QString& path, int baud, QString* error) {
    port_.setPortName(path);
    if (!port_.open(QIODevice::ReadWrite)) {
        if (error) {
            *error = port_.errorString();
        }
        port_.clearError();
        return false;
    }
    // QSerialPort opens the device raw (no translation of any byte) and for exclusive use.
    port_.setBaudRate(baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // A pseudo-terminal has no modem lines: setting DTR fails there, which is harmless.
    port_.setDataTerminalReady(false);
    port_.clearError();
    // Whatever the far end sent before the open belongs to nobody: drop it.
    port_.clear(QSerialPort::Input);
    port_.readAll();
    return true;
}

void SerialDevice::close() {
    if (port_.isOpen()) {
        port_.close();
    }
}

bool SerialDevice::isOpen() const {
    return port_.isOpen();
}

int SerialDevice::bytesWaiting() {
    if (!port_.isOpen()) {
        return 0;
    }
    return static_cast<int>(port_.bytesAvailable());
}

std::int64_t SerialDevice::write(const std::uint8_t* data, int length) {
    if (!port_.isOpen()) {
        return 0;
    }
    const qint64 queued = port_.write(reinterpret_cast<const char*>(data), length);
    if (queued < 0) {
        return 0;
    }
    // QSerialPort only queues what it is given: hand it to the device now. A frame fits the
    // driver's buffer at once; should it not, wait as a write timeout of one second plus
    // one millisecond per byte would.
    port_.flush();
    while (port_.isOpen() && port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(1000 + length)) {
            break;
        }
    }
    if (!port_.isOpen()) {
        return 0;
    }
    return queued - port_.bytesToWrite();
}

bool SerialDevice::readByte(std::uint8_t* byte) {
    char c = 0;
    if (!port_.isOpen() || !port_.getChar(&c)) {
        return false;
    }
    *byte = static_cast<std::uint8_t>(c);
    return true;
}

PortWait SerialDevice::waitForData(std::int64_t timeoutNs) {
    if (!port_.isOpen()) {
        return PortWait::Closed;
    }
    if (port_.bytesAvailable() > 0) {
        return PortWait::Data;
    }
    // The loop runs every window event meanwhile; it ends at the first of: bytes arrived,
    // the timeout, the port closed.
    QEventLoop loop;
    QEventLoop* const outer = waitLoop_;
    waitLoop_ = &loop;
    const std::int64_t ms = (timeoutNs + 999999) / 1000000;
    waitTimer_.start(static_cast<int>(ms > 0 ? ms : 0));
    loop.exec();
    waitTimer_.stop();
    waitLoop_ = outer;
    if (!port_.isOpen()) {
        return PortWait::Closed;
    }
    return port_.bytesAvailable() > 0 ? PortWait::Data : PortWait::Timeout;
}

void SerialDevice::endWait() {
    if (waitLoop_) {
        waitLoop_->quit();
    }
}

void SerialDevice::onError(QSerialPort::SerialPortError error) {
    // A vanished device raises ResourceError over and over until the port is closed:
    // close it at the first one and tell the owner once.
    if (error == QSerialPort::ResourceError && port_.isOpen()) {
        const QString reason = port_.errorString();
        port_.close();
        endWait();
        // Told from the event loop, after the wait that was interrupted has returned.
        QMetaObject::invokeMethod(
            this, [this, reason] { reportLost(reason); }, Qt::QueuedConnection);
    }
}
