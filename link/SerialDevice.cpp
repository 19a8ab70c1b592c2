#include "link/SerialDevice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool SpeedConstant(int baud, speed_t* speed) {
    static const struct {
        int baud;
        speed_t speed;
    } speeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                  {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& s : speeds) {
        if (s.baud == baud) {
            *speed = s.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

SerialDevice::SerialDevice(QObject* parent) : QObject(parent) {
    waitTimer_.setSingleShot(true);
    // The default coarse timer may fire up to 5% early; timeouts here must not.
    waitTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitTimer_, &QTimer::timeout, this, &SerialDevice::endWait);
}

SerialDevice::~SerialDevice() {
    close();
}

bool SerialDevice::open(const QString& path, int baud, QString* error) {
    auto fail = [&](const QString& reason, int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        if (error) {
            *error = reason;
        }
        return false;
    };
    speed_t speed = B0;
    if (!SpeedConstant(baud, &speed)) {
        return fail(QStringLiteral("unsupported speed %1").arg(baud), -1);
    }
    const int fd =
        ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail(SystemError(errno), -1);
    }
    // Exclusive use: no other program may open or lock the port meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(
            errno == EWOULDBLOCK ? QStringLiteral("in use by another program") : SystemError(errno),
            fd);
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return fail(QStringLiteral("not a serial port (%1)").arg(SystemError(errno)), fd);
    }
    ::ioctl(fd, TIOCEXCL);
    // Raw bytes, every value 0x00..0xFF unchanged; 8 data bits, no parity, one stop bit, no
    // flow control.
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With the descriptor non-blocking, VMIN 1 makes a read with nothing waiting fail with
    // EAGAIN, so that a read of 0 bytes can only mean the device hung up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        return fail(SystemError(errno), fd);
    }
    // DTR held off. A pseudo-terminal has no modem lines and refuses this, harmlessly.
    int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIC, &dtr);
    // Whatever the far end sent before the open belongs to nobody: drop it.
    ::tcflush(fd, TCIFLUSH);

    fd_ = fd;
    baud_ = baud;
    received_.clear();
    readPosition_ = 0;
    receivedCount_ = 0;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SerialDevice::readAvailable);
    return true;
}

void SerialDevice::close() {
    if (fd_ < 0) {
        return;
    }
    // The port may be closed from the notifier's own signal (the device hung up): the
    // notifier is switched off now and deleted once that signal has returned.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    // The exclusive hold ends with our use: without this the terminal stays exclusive
    // while any other process (the far end of a pseudo-terminal, say) keeps it open, and
    // nobody but root could open it again, this program included.
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    received_.clear();
    readPosition_ = 0;
    endWait();
}

int SerialDevice::bytesWaiting() {
    return static_cast<int>(received_.size()) - readPosition_;
}

void SerialDevice::discardInput() {
    received_.clear();
    readPosition_ = 0;
    if (fd_ >= 0) {
        ::tcflush(fd_, TCIFLUSH);
    }
}

std::int64_t SerialDevice::write(const std::uint8_t* data, int length) {
    // Milliseconds the line needs for `bytes` bytes, at least one.
    auto lineMs = [this](std::int64_t bytes) {
        return std::max<std::int64_t>(1, baud_ > 0 ? (bytes * 10000 + baud_ - 1) / baud_ : 1);
    };
    // Bounded like a write timeout: one second plus twice the line's own time.
    const QDeadlineTimer deadline(1000 + 2 * lineMs(length), Qt::PreciseTimer);
    int written = 0;
    while (fd_ >= 0 && written < length) {
        const ssize_t n = ::write(fd_, data + written, static_cast<size_t>(length - written));
        if (n > 0) {
            written += static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && !deadline.hasExpired()) {
            // The driver's buffer is full: let the line empty some of it.
            waitEvents(std::min<std::int64_t>(lineMs(length - written), deadline.remainingTime()));
        } else {
            break;
        }
    }
    // Returns once the driver has sent everything: its output queue is looked at again
    // after the time the line needs for what it still holds, with window events handled
    // meanwhile (no busy wait, no blocked window).
    int queued = 0;
    while (fd_ >= 0 && written > 0 && ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           !deadline.hasExpired()) {
        waitEvents(std::min<std::int64_t>(lineMs(queued), deadline.remainingTime()));
    }
    return written;
}

bool SerialDevice::readByte(std::uint8_t* byte) {
    if (bytesWaiting() <= 0) {
        return false;
    }
    *byte = static_cast<std::uint8_t>(received_.at(readPosition_++));
    if (readPosition_ == received_.size()) {
        received_.clear();
        readPosition_ = 0;
    }
    return true;
}

PortWait SerialDevice::waitForData(std::int64_t timeoutNs) {
    if (fd_ < 0) {
        return PortWait::Closed;
    }
    if (bytesWaiting() > 0) {
        return PortWait::Data;
    }
    waitEvents((timeoutNs + 999999) / 1000000);
    if (fd_ < 0) {
        return PortWait::Closed;
    }
    return bytesWaiting() > 0 ? PortWait::Data : PortWait::Timeout;
}

void SerialDevice::waitEvents(std::int64_t ms) {
    // Window events keep being handled meanwhile; the wait ends at the first of: bytes
    // arrived, the timeout, the port closed. Each round blocks until some event has been
    // handled, so an idle wait costs no processor time.
    const bool outer = waiting_;
    waiting_ = true;
    waitEnded_ = false;
    waitTimer_.start(static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX)));
    while (!waitEnded_) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    waitTimer_.stop();
    waiting_ = outer;
}

void SerialDevice::readAvailable() {
    // Bytes already read are released first, so that memory holds the unread input and
    // little more, however long a device keeps sending.
    if (readPosition_ > 0) {
        received_.remove(0, readPosition_);
        readPosition_ = 0;
    }
    char chunk[4096];
    // A bounded number of reads per notification, so that a device sending without pause
    // cannot keep the window from its own events.
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            received_.append(chunk, n);
            receivedCount_ += n;
            if (received_.size() > MaxUnreadInput) {
                // Input nobody reads is kept up to a bound: the oldest goes first.
                received_.remove(0, received_.size() - MaxUnreadInput);
            }
            if (n < static_cast<ssize_t>(sizeof chunk)) {
                break;  // all there was; the notifier tells when more comes
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // End of file or an error: the device is gone (an adapter pulled out, the far end
        // of a pseudo-terminal closed).
        lost(n == 0 ? QStringLiteral("the device hung up") : SystemError(errno));
        return;
    }
    endWait();
}

void SerialDevice::lost(const QString& reason) {
    close();
    // Told from the event loop, after the wait that was interrupted has returned.
    QMetaObject::invokeMethod(
        this, [this, reason] { reportLost(reason); }, Qt::QueuedConnection);
}

void SerialDevice::endWait() {
    if (waiting_) {
        waitEnded_ = true;
    }
}
