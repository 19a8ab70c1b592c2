#pragma once

#include "link/PortDevice.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

class QEventLoop;

// A real serial port through QSerialPort. Waiting runs a local event loop woken by the
// port's ready-read signal or a precise timer, so the window keeps working and an idle
// wait costs next to no processor time.
class SerialDevice : public QObject, public PortDevice {
    Q_OBJECT
public:
    explicit SerialDevice(QObject* parent = nullptr);
    ~SerialDevice() override;

    bool open(const QString& path, int baud, QString* error) override;
    void close() override;
    bool isOpen() const override;
    int bytesWaiting() override;
    std::int64_t write(const std::uint8_t* data, int length) override;
    bool readByte(std::uint8_t* byte) override;
    PortWait waitForData(std::int64_t timeoutNs) override;

private:
    void onError(QSerialPort::SerialPortError error);
    void endWait();

    QSerialPort port_;
    QTimer waitTimer_;
    QEventLoop* waitLoop_ = nullptr;
};
