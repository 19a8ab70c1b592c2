// The line between the simulated printer and its client: waking and sleeping the worker,
// writing to the port, pacing bytes at the line's speed, and the wait bytes a working
// printer sends.

#include <cerrno>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/SimulatorImpl.h"

namespace fpsim {

namespace {

constexpr qint64 kWriteStallNs = 2000 * kMs;   // nobody reads the port for this long
constexpr qint64 kWorkWaitByteNs = 200 * kMs;  // a wait byte this often while the printer works

void SleepUntilNs(qint64 deadline) {
    const timespec ts = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

int BaudOf(speed_t speed) {
    static const std::pair<speed_t, int> kSpeeds[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& entry : kSpeeds) {
        if (entry.first == speed) {
            return entry.second;
        }
    }
    return 0;
}

}  // namespace

qint64 NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

timespec ToTimespec(qint64 ns) {
    timespec ts;
    ts.tv_sec = ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
    return ts;
}

void Simulator::Impl::wake() const {
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    }
}

void Simulator::Impl::drainWake() const {
    uint64_t count;
    [[maybe_unused]] ssize_t got = ::read(wakeFd, &count, sizeof count);
}

// Sleeps until `deadline` (monotonic ns), or until stop() or a change of settings.
Simulator::Impl::Woke Simulator::Impl::sleepUntil(qint64 deadline) {
    for (;;) {
        if (stopping) {
            return Woke::Stop;
        }
        const qint64 now = NowNs();
        if (now >= deadline) {
            return Woke::Deadline;
        }
        const timespec left = ToTimespec(deadline - now);
        pollfd fd{wakeFd, POLLIN, 0};
        if (ppoll(&fd, 1, &left, nullptr) > 0) {
            drainWake();
            return stopping ? Woke::Stop : Woke::Signal;
        }
    }
}

// Writes all of `bytes` to the port. When nobody reads the port and its buffer is full,
// what waits in it is discarded, as bytes on a line nobody listens to are lost.
bool Simulator::Impl::writeAll(const char* bytes, int size) {
    bool flushed = false;
    qint64 stalledSince = 0;
    while (size > 0) {
        if (stopping) {
            return false;
        }
        const ssize_t written = ::write(masterFd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<int>(written);
            stalledSince = 0;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            traceLine("TX", {}, SystemError("write failed"));
            return false;
        }
        const qint64 now = NowNs();
        if (stalledSince == 0) {
            stalledSince = now;
        } else if (now - stalledSince >= kWriteStallNs) {
            if (flushed) {
                traceLine("TX", {}, QStringLiteral("port not read; bytes dropped"));
                return false;
            }
            tcflush(slaveFd, TCIFLUSH);
            traceLine("TX", {}, QStringLiteral("port not read; its unread input discarded"));
            flushed = true;
            stalledSince = 0;
            continue;
        }
        pollfd fds[2] = {{masterFd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        poll(fds, 2, 100);
    }
    return true;
}

int Simulator::Impl::lineBaud() const {
    termios tio;
    if (tcgetattr(slaveFd, &tio) == 0) {
        const int baud = BaudOf(cfgetospeed(&tio));
        if (baud > 0) {
            return baud;
        }
    }
    return 9600;
}

// The speed of the line: the one chosen for pacing, else the client's.
int Simulator::Impl::speed() const {
    int baud;
    {
        std::lock_guard<std::mutex> lock(mutex);
        baud = paceBaud;
    }
    return baud > 0 ? baud : lineBaud();
}

// Nanoseconds a byte (start bit, 8 data bits, stop bit) takes on the modelled line;
// 0 when the line is not paced.
qint64 Simulator::Impl::byteNs() const {
    bool paced;
    {
        std::lock_guard<std::mutex> lock(mutex);
        paced = pace;
    }
    return paced ? 10 * qint64(1000000000) / speed() : 0;
}

bool Simulator::Impl::send(const QByteArray& bytes) {
    const qint64 perByte = byteNs();
    if (perByte == 0) {
        return writeAll(bytes.constData(), bytes.size());
    }
    // One byte at a time on the line; each reaches the client at the end of its 10 bit
    // times. Absolute deadlines, so that the time spent writing does not add up.
    const qint64 start = qMax(NowNs(), txLineNs);
    for (int i = 0; i < bytes.size(); ++i) {
        SleepUntilNs(start + (i + 1) * perByte);
        if (!writeAll(bytes.constData() + i, 1)) {
            return false;
        }
    }
    txLineNs = start + bytes.size() * perByte;
    return true;
}

// Waits until `deadline`, through changes of settings; false when stopped.
bool Simulator::Impl::waitUntil(qint64 deadline) {
    for (;;) {
        const Woke woke = sleepUntil(deadline);
        if (woke == Woke::Stop) {
            return false;
        }
        if (woke == Woke::Deadline) {
            return true;
        }
    }
}

// Sends 0x16 on schedule while the printer "works"; false when stopped. Settings are
// read again whenever they change, so a long stream can be cut short.
bool Simulator::Impl::sendWaitBytes() {
    const qint64 start = NowNs();
    qint64 next = start;
    for (;;) {
        int everyMs;
        int forMs;
        {
            std::lock_guard<std::mutex> lock(mutex);
            everyMs = waitEveryMs;
            forMs = waitForMs;
        }
        if (everyMs <= 0 || forMs <= 0) {
            return true;
        }
        const qint64 end = start + forMs * kMs;
        const qint64 target = next < end ? next : end;
        const Woke woke = sleepUntil(target);
        if (woke == Woke::Stop) {
            return false;
        }
        if (woke == Woke::Signal) {
            continue;
        }
        if (target == end) {
            return true;
        }
        const QByteArray syn(1, kWait);
        traceLine("TX", syn, {});
        if (!send(syn)) {
            return !stopping;
        }
        next += everyMs * kMs;
    }
}

// Sends 0x16 every kWorkWaitByteNs while a command keeps the printer busy for `ms`;
// false when stopped.
bool Simulator::Impl::sendWorkBytes(int ms) {
    const qint64 end = NowNs() + ms * kMs;
    for (qint64 next = NowNs() + kWorkWaitByteNs; next < end; next += kWorkWaitByteNs) {
        Woke woke;
        while ((woke = sleepUntil(next)) == Woke::Signal) {
        }
        if (woke == Woke::Stop) {
            return false;
        }
        const QByteArray syn(1, kWait);
        traceLine("TX", syn, QStringLiteral("working"));
        if (!send(syn)) {
            return !stopping;
        }
    }
    Woke woke;
    while ((woke = sleepUntil(end)) == Woke::Signal) {
    }
    return woke != Woke::Stop;
}

}  // namespace fpsim
