#include "sim/Simulator.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "sim/Commands.h"
#include "sim/Frame.h"
#include "toolkit/PublishedPorts.h"

namespace fpsim {

namespace {

constexpr int kFaultCount = static_cast<int>(Fault::NoiseAfter) + 1;
using FaultSet = std::array<bool, kFaultCount>;

const char* const kFaultNames[kFaultCount] = {
    "no-answer",  "bad-checksum",   "wrong-seq",       "wrong-cmd",   "short-len",
    "syn-inside", "garbage-before", "byte-before-end", "noise-after",
};

constexpr qint64 kMs = 1000000;               // nanoseconds
constexpr qint64 kFrameGapNs = 500 * kMs;     // a frame whose bytes stop this long is dropped
constexpr qint64 kWriteStallNs = 2000 * kMs;  // nobody reads the port for this long
constexpr quint8 kBit7 = 0x80;
constexpr char kShortLen = 0x2A;
constexpr char kByteBeforeEnd = 0x20;
constexpr qint64 kWorkWaitByteNs = 200 * kMs;  // a wait byte this often while the printer works
const QByteArray kGarbage("\xAA\x55\xFF");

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

QString SystemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

bool MakeRaw(int fd) {
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, B9600);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Creates the missing folders of `path`, private to the user.
bool MakePrivateDirs(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    for (int i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native[i] == '/') {
            const QByteArray part = native.left(i);
            if (mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

bool IsDanglingLink(const QByteArray& path) {
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
           stat(path.constData(), &st) != 0;
}

// The answer as sent, with the faults of this answer worked in.
QByteArray FaultyResponse(const Request& request, const QByteArray& data, const StatusBytes& status,
                          const FaultSet& faults) {
    auto has = [&](Fault fault) { return faults[static_cast<int>(fault)]; };
    quint8 seq = request.seq;
    quint8 cmd = request.cmd;
    if (has(Fault::WrongSeq)) {
        seq = seq == 0x7E ? 0x20 : seq + 1;
    }
    if (has(Fault::WrongCmd)) {
        cmd = static_cast<quint8>(cmd + 1);
    }
    QByteArray frame = BuildResponse(seq, cmd, data, status);
    if (has(Fault::ShortLen)) {
        // The checksum stays right, so the length is the only thing wrong.
        frame[1] = kShortLen;
        frame.replace(frame.size() - 5, 4, Checksum(frame.mid(1, frame.size() - 6)));
    }
    if (has(Fault::BadChecksum)) {
        frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x01);
    }
    if (has(Fault::ByteBeforeEnd)) {
        frame.insert(frame.size() - 1, kByteBeforeEnd);
    }
    if (has(Fault::SynInside)) {
        frame.insert(1, kWait);
    }
    if (has(Fault::GarbageBefore)) {
        frame.prepend(kGarbage);
    }
    return frame;
}

QString FaultList(const FaultSet& faults) {
    QStringList names;
    for (int i = 0; i < kFaultCount; ++i) {
        if (faults[i]) {
            names << QLatin1String(kFaultNames[i]);
        }
    }
    return names.join(QStringLiteral(", "));
}

std::atomic<int> publishedCount{0};

}  // namespace

QString FaultName(Fault fault) {
    return QLatin1String(kFaultNames[static_cast<int>(fault)]);
}

bool FaultFromName(const QString& name, Fault* fault) {
    for (int i = 0; i < kFaultCount; ++i) {
        if (name == QLatin1String(kFaultNames[i])) {
            *fault = static_cast<Fault>(i);
            return true;
        }
    }
    return false;
}

QStringList FaultNames() {
    QStringList names;
    for (const char* name : kFaultNames) {
        names << QLatin1String(name);
    }
    return names;
}

namespace {

QByteArray SerialText(qint64 serial) {
    return "FS" + QByteArray::number(serial).rightJustified(8, '0');
}

}  // namespace

struct Simulator::Impl {
    enum class Woke { Deadline, Signal, Stop };

    Options options;
    const CommandTable commands = StandardCommands();

    // Guards the printer and its settings, shared between the worker and the callers.
    mutable std::mutex mutex;
    PrinterState state;
    std::set<int> errorCommands;            // answered with the common error bit
    int serialCommand = 0;                  // answered with the serial number; 0: none
    qint64 serial = 1;                      // the serial number, one more at each come-back
    std::array<int, kFaultCount> faults{};  // answers left: 0 none, -1 every answer
    int waitEveryMs = 0;
    int waitForMs = 0;
    int delayMs = 0;     // answers start this late
    int delayCount = 0;  // answers left to delay: -1 every answer
    bool pace = false;
    int paceBaud = 0;
    int requestCount = 0;
    QByteArray lastRequest;
    QByteArray lastRequestData;
    QString portPath;
    QString publishedPath;
    // The published link's name kept while the port is away, so that it comes back
    // under the same name.
    QString keptName;

    std::mutex traceMutex;
    std::FILE* trace = nullptr;

    // Owned by start() and stop(); the worker only uses them in between.
    int masterFd = -1;
    int slaveFd = -1;
    int wakeFd = -1;
    std::thread worker;
    std::atomic<bool> stopping{false};
    RequestReader reader;  // worker only
    // The modelled line, worker only: when the last byte read from the client has
    // arrived, and when the line towards the client is free again.
    qint64 rxLineNs = 0;
    qint64 txLineNs = 0;
    std::minstd_rand noise{20260101};

    void wake() const {
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
        }
    }

    void drainWake() const {
        uint64_t count;
        [[maybe_unused]] ssize_t got = ::read(wakeFd, &count, sizeof count);
    }

    void traceLine(const char* direction, const QByteArray& bytes, const QString& note) {
        std::lock_guard<std::mutex> lock(traceMutex);
        if (!trace) {
            return;
        }
        QByteArray line = QDateTime::currentDateTime()
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                              .toLatin1();
        line += ' ';
        line += direction;
        if (!bytes.isEmpty()) {
            line += ' ' + bytes.toHex(' ').toUpper();
        }
        if (!note.isEmpty()) {
            line += "  (" + note.toUtf8() + ')';
        }
        line += '\n';
        std::fwrite(line.constData(), 1, line.size(), trace);
        std::fflush(trace);
    }

    // Sleeps until `deadline` (monotonic ns), or until stop() or a change of settings.
    Woke sleepUntil(qint64 deadline) {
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
    bool writeAll(const char* bytes, int size) {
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

    int lineBaud() const {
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
    int speed() const {
        int baud;
        {
            std::lock_guard<std::mutex> lock(mutex);
            baud = paceBaud;
        }
        return baud > 0 ? baud : lineBaud();
    }

    // Nanoseconds a byte (start bit, 8 data bits, stop bit) takes on the modelled line;
    // 0 when the line is not paced.
    qint64 byteNs() const {
        bool paced;
        {
            std::lock_guard<std::mutex> lock(mutex);
            paced = pace;
        }
        return paced ? 10 * qint64(1000000000) / speed() : 0;
    }

    bool send(const QByteArray& bytes) {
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
    bool waitUntil(qint64 deadline) {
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
    bool sendWaitBytes() {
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
    bool sendWorkBytes(int ms) {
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

    // Answers one valid request whose last byte arrived at `arrivedNs` (on the modelled
    // line); false when stopped meanwhile.
    bool answer(const Request& request, qint64 arrivedNs) {
        traceLine("RX", request.frame, {});
        int delay = 0;
        Reply reply;
        StatusBytes status;
        FaultSet active{};
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++requestCount;
            lastRequest = request.frame;
            lastRequestData = request.data;
            reply = commands.run(state, request.cmd, request.data);
            if (serialCommand != 0 && request.cmd == serialCommand) {
                reply = Reply{};
                reply.data = "FPSIM," + SerialText(serial);
            }
            if (errorCommands.count(request.cmd)) {
                reply.status[0] |= 1 << kS0CommonError;
            }
            for (int i = 0; i < 6; ++i) {
                status[i] = kBit7 | state.status[i] | reply.status[i];
            }
            for (int i = 0; i < kFaultCount; ++i) {
                active[i] = faults[i] != 0;
                if (faults[i] > 0) {
                    --faults[i];
                }
            }
            if (delayCount != 0) {
                delay = delayMs;
                if (delayCount > 0) {
                    --delayCount;
                }
            }
        }
        // No answer before its request has arrived, and none before the delay is over.
        if (delay > 0) {
            traceLine("TX", {}, QStringLiteral("answer %1 ms late").arg(delay));
        }
        if (!waitUntil(arrivedNs + delay * kMs)) {
            return false;
        }
        if (!sendWaitBytes() || (reply.workMs > 0 && !sendWorkBytes(reply.workMs))) {
            return false;
        }
        if (active[static_cast<int>(Fault::NoAnswer)]) {
            traceLine("TX", {}, QStringLiteral("no answer; fault: ") + FaultList(active));
            return true;
        }
        QByteArray frame = FaultyResponse(request, reply.data, status, active);
        const QString faultNote = FaultList(active);
        traceLine("TX", frame, faultNote.isEmpty() ? QString() : "fault: " + faultNote);
        if (active[static_cast<int>(Fault::NoiseAfter)]) {
            // A second of line noise right behind the answer, in the same write.
            QByteArray burst(speed() / 10, '\0');
            for (char& c : burst) {
                c = static_cast<char>(noise() & 0xFF);
            }
            traceLine("TX", {}, QStringLiteral("%1 bytes of noise").arg(burst.size()));
            frame += burst;
        }
        return send(frame) || !stopping;
    }

    bool handle(const QList<ReaderEvent>& events, qint64 arrivedNs) {
        for (const ReaderEvent& event : events) {
            if (event.kind == ReaderEvent::Ignored) {
                traceLine("RX", event.bytes, QStringLiteral("ignored: ") + event.reason);
            } else if (!answer(event.request, arrivedNs)) {
                return false;
            }
        }
        return true;
    }

    // Takes bytes read from the client. On a paced line each of them arrives one byte
    // time after the one before, at the earliest one byte time after it was read.
    bool receive(const QByteArray& bytes) {
        const qint64 perByte = byteNs();
        if (perByte == 0) {
            return handle(reader.feed(bytes), NowNs());
        }
        qint64 at = qMax(rxLineNs, NowNs());
        for (char c : bytes) {
            at += perByte;
            rxLineNs = at;
            if (!handle(reader.feed(QByteArray(1, c)), at)) {
                return false;
            }
        }
        return true;
    }

    void run() {
        // A paced byte must leave at its time: without this the kernel may wake the
        // thread up to 50 us late (the default timer slack), which a line does not do.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        QByteArray buffer(4096, '\0');
        qint64 frameDeadline = 0;
        while (!stopping) {
            int timeoutMs = -1;
            if (reader.hasPartialFrame()) {
                timeoutMs = static_cast<int>(qMax<qint64>(0, frameDeadline - NowNs()) / kMs + 1);
            }
            pollfd fds[2] = {{masterFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = poll(fds, 2, timeoutMs);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                traceLine("RX", {}, SystemError("poll failed"));
                return;
            }
            if (fds[1].revents & POLLIN) {
                drainWake();
            }
            if (stopping) {
                return;
            }
            if (ready == 0) {
                if (!handle(reader.expire(), NowNs())) {
                    return;
                }
                frameDeadline = NowNs() + kFrameGapNs;
                continue;
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t got = ::read(masterFd, buffer.data(), buffer.size());
                if (got > 0) {
                    if (!receive(buffer.left(static_cast<int>(got)))) {
                        return;
                    }
                    frameDeadline = NowNs() + kFrameGapNs;
                    continue;
                }
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                // The own slave side stays open, so the port should never hang up; if it
                // does anyway, wait instead of spinning.
                if (sleepUntil(NowNs() + 100 * kMs) == Woke::Stop) {
                    return;
                }
            }
        }
    }

    bool openTrace(const QString& path, QString* error) {
        std::FILE* file = nullptr;
        if (!path.isEmpty()) {
            file = std::fopen(QFile::encodeName(path).constData(), "ae");
            if (!file) {
                if (error) {
                    *error = SystemError(QFile::encodeName(path).constData());
                }
                return false;
            }
        }
        std::lock_guard<std::mutex> lock(traceMutex);
        if (trace) {
            std::fclose(trace);
        }
        trace = file;
        return true;
    }

    bool publish(QString* error) {
        const QString dir = toolkit::PublishedPortsDir();
        if (!MakePrivateDirs(dir)) {
            *error = SystemError(QFile::encodeName(dir).constData());
            return false;
        }
        const QByteArray target = QFile::encodeName(portPath);
        QString name = keptName;
        if (name.isEmpty()) {
            const int number = publishedCount++;
            name = QStringLiteral("fpsim-%1").arg(getpid());
            if (number > 0) {
                name += QStringLiteral("-%1").arg(number);
            }
        }
        const QString link = dir + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(link);
        // A link of the same name left by a killed simulator points at a port that is gone.
        if (IsDanglingLink(native)) {
            ::unlink(native.constData());
        }
        if (::symlink(target.constData(), native.constData()) != 0) {
            *error = SystemError(native.constData());
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        publishedPath = link;
        return true;
    }

    void unpublish() {
        QString link;
        {
            std::lock_guard<std::mutex> lock(mutex);
            link.swap(publishedPath);
        }
        if (link.isEmpty()) {
            return;
        }
        // Only remove the link while it is still ours.
        const QByteArray native = QFile::encodeName(link);
        char target[4096];
        const ssize_t size = ::readlink(native.constData(), target, sizeof target);
        if (size > 0 && QByteArray(target, static_cast<int>(size)) == QFile::encodeName(portPath)) {
            ::unlink(native.constData());
        }
    }

    void closeFds() {
        for (int* fd : {&masterFd, &slaveFd, &wakeFd}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    bool openPort(QString* error) {
        masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
            *error = SystemError("pseudo-terminal");
            return false;
        }
        char name[128];
        if (ptsname_r(masterFd, name, sizeof name) != 0) {
            *error = SystemError("ptsname");
            return false;
        }
        // Held open for the simulator's whole life: clients may open and close the port
        // as often as they like without the master side ever seeing a hang-up.
        slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveFd < 0) {
            *error = SystemError(name);
            return false;
        }
        if (!MakeRaw(slaveFd) || !MakeRaw(masterFd)) {
            *error = SystemError("raw mode");
            return false;
        }
        const int flags = fcntl(masterFd, F_GETFL);
        if (flags < 0 || fcntl(masterFd, F_SETFL, flags | O_NONBLOCK) != 0) {
            *error = SystemError("non-blocking mode");
            return false;
        }
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            *error = SystemError("eventfd");
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        portPath = QFile::decodeName(name);
        return true;
    }
};

Simulator::Simulator(Options options) : d_(new Impl) {
    d_->options = options;
    d_->state.journal = Journal(options.journal);
    d_->pace = options.pace;
    d_->paceBaud = options.paceBaud;
}

Simulator::~Simulator() {
    stop();
    d_->openTrace(QString(), nullptr);
}

bool Simulator::start(QString* error) {
    QString message;
    QString* err = error ? error : &message;
    if (d_->worker.joinable()) {
        *err = QStringLiteral("the simulator is already running");
        return false;
    }
    if (!d_->options.traceFile.isEmpty()) {
        if (!d_->openTrace(d_->options.traceFile, err)) {
            return false;
        }
        d_->options.traceFile.clear();
    }
    if (!d_->openPort(err) || (d_->options.publish && !d_->publish(err))) {
        d_->closeFds();
        return false;
    }
    d_->stopping = false;
    d_->reader = RequestReader();
    d_->worker = std::thread([this] { d_->run(); });
    return true;
}

void Simulator::stop() {
    if (d_->worker.joinable()) {
        d_->stopping = true;
        d_->wake();
        d_->worker.join();
    }
    d_->closeFds();
    d_->unpublish();
}

bool Simulator::setPresent(bool present, QString* error) {
    if (present == d_->worker.joinable()) {
        return true;
    }
    if (!present) {
        d_->keptName = QFileInfo(publishedPath()).fileName();
        stop();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        ++d_->serial;  // another printer
    }
    const bool started = start(error);
    d_->keptName.clear();
    return started;
}

void Simulator::setSerialCommand(int cmd, qint64 first) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->serialCommand = cmd;
    d_->serial = first;
}

QByteArray Simulator::serialNumber() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return SerialText(d_->serial);
}

bool Simulator::present() const {
    return d_->worker.joinable();
}

QString Simulator::portPath() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->portPath;
}

QString Simulator::publishedPath() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->publishedPath;
}

void Simulator::setFault(Fault fault, int count) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->faults[static_cast<int>(fault)] = count < 0 ? -1 : count;
    }
    d_->wake();
}

void Simulator::clearFaults() {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->faults.fill(0);
    }
    d_->wake();
}

void Simulator::setWaitBytes(int everyMs, int forMs) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->waitEveryMs = qMax(0, everyMs);
        d_->waitForMs = qMax(0, forMs);
    }
    d_->wake();
}

void Simulator::setAnswerDelay(int ms, int count) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->delayMs = qMax(0, ms);
        d_->delayCount = ms <= 0 ? 0 : (count < 0 ? -1 : count);
    }
    d_->wake();
}

void Simulator::setStatusBit(int byteIndex, int bit, bool on) {
    if (byteIndex < 0 || byteIndex >= 6 || bit < 0 || bit > 7) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        quint8& status = d_->state.status[byteIndex];
        status = on ? (status | (1 << bit)) : (status & ~(1 << bit));
    }
    d_->wake();
}

void Simulator::setErrorCommand(int cmd, bool on) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (on) {
        d_->errorCommands.insert(cmd);
    } else {
        d_->errorCommands.erase(cmd);
    }
}

QDateTime Simulator::clock() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return QDateTime::currentDateTime().addSecs(d_->state.clockOffsetSecs);
}

void Simulator::setPacing(bool on, int baud) {
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->pace = on;
        d_->paceBaud = qMax(0, baud);
    }
    d_->wake();
}

void Simulator::setFiscalMemorySize(int kib) {
    if (IsFiscalMemorySize(kib)) {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->state.memories.fiscalKiB = kib;
    }
}

void Simulator::setRawJournalSize(qint64 bytes) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->state.memories.journalSize = qMax<qint64>(0, bytes);
}

void Simulator::setUnreadableArea(Memory memory, const UnreadableArea& area) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    (memory == Memory::Code ? d_->state.memories.unreadableCode
                            : d_->state.memories.unreadableFiscal) = area;
}

void Simulator::setJournal(const JournalOptions& options) {
    Journal journal(options);
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->state.journal = std::move(journal);
}

Journal Simulator::journal() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->state.journal;
}

bool Simulator::setTraceFile(const QString& path, QString* error) {
    return d_->openTrace(path, error);
}

int Simulator::requestCount() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->requestCount;
}

QByteArray Simulator::lastRequest() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->lastRequest;
}

QByteArray Simulator::lastRequestData() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->lastRequestData;
}

}  // namespace fpsim
