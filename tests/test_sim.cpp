// The simulated printer, driven through a real pseudo-terminal by a plain termios client.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "sim/Simulator.h"
#include "support/HexBytes.h"
#include "toolkit/PublishedPorts.h"

using fpsim::Fault;
using fpsim::Simulator;

// Lets Fault be a column type in faults_data.
Q_DECLARE_METATYPE(fpsim::Fault)

namespace {

// Limit for waiting on an answer, on room to write and on the fpsim process, wherever a test
// passes no shorter limit of its own.
constexpr int kAnswerTimeoutMs = 5000;

// Frames built here on their own, so that the simulator's frame code is checked against a
// second reading of the format.
QByteArray Framed(const QByteArray& summed) {
    // Sums the bytes between the start byte and the checksum as unsigned values; only the low 16
    // bits reach the frame.
    uint sum = 0;
    for (char c : summed) {
        sum += static_cast<quint8>(c);
    }
    QByteArray frame = "\x01" + summed;
    // Four digits, high nibble first, each 0x30 plus the nibble. Worked example: the request bytes
    // 24 20 4A 05 sum to 0x93, giving 30 30 39 33 as in kWorkedRequest.
    for (int shift = 12; shift >= 0; shift -= 4) {
        frame += static_cast<char>(0x30 + ((sum >> shift) & 0xF));
    }
    return frame + '\x03';
}

QByteArray RequestFrame(int seq, int cmd, const QByteArray& data = {}) {
    // Length byte 0x24 plus the data size, then sequence, command, data and 0x05; all of these are
    // summed.
    return Framed(char(0x24 + data.size()) + QByteArray(1, char(seq)) + char(cmd) + data + '\x05');
}

QByteArray ResponseFrame(int seq, int cmd, const QByteArray& data = {},
                         const QByteArray& status = QByteArray(6, '\x80')) {
    // Same layout, with 0x04 and six status bytes (0x80 each by default) before 0x05; 0x2B is 0x24
    // plus those seven bytes.
    return Framed(char(0x2B + data.size()) + QByteArray(1, char(seq)) + char(cmd) + data + '\x04' +
                  status + '\x05');
}

// Every byte value from `from` to `to`, both included.
QByteArray Bytes(int from, int to) {
    QByteArray bytes;
    for (int b = from; b <= to; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

// The application's end of the line, reduced to raw termios.
class Client {
public:
    // Opens non-blocking and without becoming the controlling terminal; cfmakeraw turns off echo,
    // line editing and byte translation so frames pass unchanged. If open fails fd_ stays negative
    // and isOpen() reports it.
    explicit Client(const QString& path, speed_t speed = B9600) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio;
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetspeed(&tio, speed);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Client() { close(); }

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Writes until every byte is out; on EAGAIN it waits up to kAnswerTimeoutMs for room, and a
    // failed wait, a zero-length write or any other error returns false.
    bool send(const QByteArray& bytes) {
        int done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<int>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, kAnswerTimeoutMs) <= 0) {
                    return false;
                }
            } else {
                return false;
            }
        }
        return true;
    }

    // Up to `count` bytes, or what came before the timeout.
    QByteArray read(int count, int timeoutMs = kAnswerTimeoutMs) {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
                break;
            }
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, qMin<int>(sizeof buffer, count - got.size()));
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<int>(n));
        }
        return got;
    }

    // True when no byte arrives within ms; a byte that does arrive is consumed.
    bool silentFor(int ms) { return read(1, ms).isEmpty(); }

    QByteArray exchange(const QByteArray& request, int answerSize) {
        // An empty result means the send failed or nothing came back in time.
        return send(request) ? read(answerSize) : QByteArray();
    }

private:
    int fd_ = -1;
};

// The worked example: sequence 0x20, command 0x4A, no data; the answer carries six status bytes of
// 0x80.
const QByteArray kWorkedRequest = Hex("01 24 20 4A 05 30 30 39 33 03");
// Its checksum: 0x2B + 0x20 + 0x4A + 0x04 + 6 * 0x80 + 0x05 = 0x39E, hence 30 33 39 3E.
const QByteArray kWorkedAnswer = Hex("01 2B 20 4A 04 80 80 80 80 80 80 05 30 33 39 3E 03");

}  // namespace

class TestSim : public QObject {
    Q_OBJECT

private slots:
    // Each test slot gets a fresh, started Simulator, so faults and settings set in one test do
    // not reach the next.
    void init() {
        sim_.reset(new Simulator);
        QString error;
        QVERIFY2(sim_->start(&error), qPrintable(error));
    }
    void cleanup() { sim_.reset(); }

    void workedExample() {
        // The local frame builders must match the hand-written frames byte for byte before they
        // are used to check the simulator.
        QCOMPARE(RequestFrame(0x20, 0x4A), kWorkedRequest);
        QCOMPARE(ResponseFrame(0x20, 0x4A), kWorkedAnswer);

        Client client(sim_->portPath());
        QVERIFY(client.isOpen());
        QCOMPARE(client.exchange(kWorkedRequest, kWorkedAnswer.size()), kWorkedAnswer);
        QCOMPARE(sim_->requestCount(), 1);
        QCOMPARE(sim_->lastRequest(), kWorkedRequest);
        QCOMPARE(sim_->lastRequestData(), QByteArray());
    }

    void answers_data() {
        QTest::addColumn<int>("seq");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("splitAt");  // the request goes out in two writes; 0: one
        QTest::addColumn<QByteArray>("answerData");
        // s0 is the expected first status byte; the other five stay 0x80.
        QTest::addColumn<int>("s0");

        // Command 74 answers without data even when the request carries some.
        QTest::newRow("readiness check") << 0x20 << 74 << QByteArray() << 0 << QByteArray() << 0x80;
        QTest::newRow("readiness check, data")
            << 0x21 << 74 << QByteArray("x") << 0 << QByteArray() << 0x80;
        QTest::newRow("text echoed, split")
            << 0x7E << 48 << QByteArray("Hello,1\t2\n") << 5 << QByteArray("Hello,1\t2\n") << 0x80;
        QTest::newRow("empty data, empty answer")
            << 0x33 << 100 << QByteArray() << 2 << QByteArray() << 0x80;
        // 219 request bytes come back as the first 212; the request's length byte is 0x24 + 219 =
        // 0xFF, and so is the answer's, 0x2B + 212.
        QTest::newRow("every low byte, cut to 212")
            << 0x40 << 119 << Bytes(0x00, 0xDA) << 100 << Bytes(0x00, 0xD3) << 0x80;
        QTest::newRow("high and control bytes")
            << 0x41 << 255 << Bytes(0xDB, 0xFF) + Hex("01 03 04 05 16 01") << 0
            << Bytes(0xDB, 0xFF) + Hex("01 03 04 05 16 01") << 0x80;
        QTest::newRow("set clock")
            << 0x24 << 61 << QByteArray("14-12-11 09:05") << 0 << QByteArray() << 0x80;
        QTest::newRow("set clock with seconds")
            << 0x25 << 61 << QByteArray("29-02-12 23:59:30") << 0 << QByteArray() << 0x80;
        // A day that does not exist, hour 24, another layout or no date at all set bit 0 of the
        // first status byte (0x81) and get no data back.
        QTest::newRow("set clock, no such day")
            << 0x26 << 61 << QByteArray("30-02-11 09:05") << 0 << QByteArray() << 0x81;
        QTest::newRow("set clock, hour 24")
            << 0x27 << 61 << QByteArray("14-12-11 24:00") << 0 << QByteArray() << 0x81;
        QTest::newRow("set clock, other form")
            << 0x28 << 61 << QByteArray("14.12.11 9:05") << 0 << QByteArray() << 0x81;
        QTest::newRow("set clock, empty")
            << 0x29 << 61 << QByteArray() << 0 << QByteArray() << 0x81;
        // Commands 0 and 31 are refused with bit 1 of the first status byte set (0x82), and their
        // data is not echoed.
        QTest::newRow("command 0 refused")
            << 0x22 << 0 << QByteArray("ab") << 0 << QByteArray() << 0x82;
        QTest::newRow("command 31 refused")
            << 0x23 << 31 << QByteArray() << 0 << QByteArray() << 0x82;
    }

    void answers() {
        QFETCH(int, seq);
        QFETCH(int, cmd);
        QFETCH(QByteArray, data);
        QFETCH(int, splitAt);
        QFETCH(QByteArray, answerData);
        QFETCH(int, s0);

        const QByteArray request = RequestFrame(seq, cmd, data);
        QByteArray status(6, '\x80');
        status[0] = static_cast<char>(s0);
        const QByteArray expected = ResponseFrame(seq, cmd, answerData, status);

        Client client(sim_->portPath());
        // Checks that a frame arriving in two writes, 20 ms apart, is still answered once.
        if (splitAt > 0) {
            QVERIFY(client.send(request.left(splitAt)));
            QTest::qSleep(20);
            QVERIFY(client.send(request.mid(splitAt)));
        } else {
            QVERIFY(client.send(request));
        }
        QCOMPARE(client.read(expected.size()), expected);
        // Exactly one answer: nothing else may follow within 100 ms.
        QVERIFY(client.silentFor(100));
        QCOMPARE(sim_->lastRequest(), request);
        QCOMPARE(sim_->lastRequestData(), data);
    }

    // Garbage, broken frames and an endless run without an end byte cost no answer and do
    // not keep the good frame after them from being answered.
    void ignoresBrokenInputAndResyncs() {
        QByteArray badChecksum = RequestFrame(0x30, 0x4A);
        // Changes the last checksum digit so that frame fails its check.
        badChecksum[badChecksum.size() - 2] = '\x34';
        QByteArray endless;
        for (int i = 0; i < 10000; ++i) {
            endless += Hex("01 30");
        }
        const QByteArray good = RequestFrame(0x31, 0x50, "ok");
        // Leading garbage, then frames broken in different ways, then a start byte with only part
        // of a frame before the good one.
        const QByteArray stream = Hex("03 16 AA 00 FF") + badChecksum + Hex("01 10 20 4A 05") +
                                  Hex("01 FF") + QByteArray(300, 'x') + endless + Hex("01 24 20") +
                                  good;

        Client client(sim_->portPath());
        QVERIFY(client.send(stream));
        const QByteArray expected = ResponseFrame(0x31, 0x50, "ok");
        QCOMPARE(client.read(expected.size()), expected);
        QVERIFY(client.silentFor(200));
        // Only the good frame counts as a request.
        QCOMPARE(sim_->requestCount(), 1);
        QCOMPARE(sim_->lastRequest(), good);
    }

    void faults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QByteArray>("answer");  // to the worked example request

        QTest::newRow("no answer") << Fault::NoAnswer << QByteArray();
        // Apart from NoAnswer each answer differs from kWorkedAnswer in one way: BadChecksum
        // changes only the last checksum digit, the field faults change one byte with a checksum
        // that fits it (0x4A to 0x4B raises the sum by one, 3E to 3F), and the other faults add
        // bytes without changing the checksum.
        QTest::newRow("bad checksum")
            << Fault::BadChecksum << Hex("01 2B 20 4A 04 80 80 80 80 80 80 05 30 33 39 3F 03");
        QTest::newRow("wrong seq")
            << Fault::WrongSeq << Hex("01 2B 21 4A 04 80 80 80 80 80 80 05 30 33 39 3F 03");
        QTest::newRow("wrong cmd")
            << Fault::WrongCmd << Hex("01 2B 20 4B 04 80 80 80 80 80 80 05 30 33 39 3F 03");
        QTest::newRow("short len")
            << Fault::ShortLen << Hex("01 2A 20 4A 04 80 80 80 80 80 80 05 30 33 39 3D 03");
        QTest::newRow("syn inside")
            << Fault::SynInside << Hex("01 16 2B 20 4A 04 80 80 80 80 80 80 05 30 33 39 3E 03");
        QTest::newRow("garbage before")
            << Fault::GarbageBefore
            << Hex("AA 55 FF 01 2B 20 4A 04 80 80 80 80 80 80 05 30 33 39 3E 03");
        QTest::newRow("byte before end")
            << Fault::ByteBeforeEnd << Hex("01 2B 20 4A 04 80 80 80 80 80 80 05 30 33 39 3E 20 03");
    }

    // A fault for one answer spoils exactly the next answer.
    void faults() {
        QFETCH(Fault, fault);
        QFETCH(QByteArray, answer);

        // A count of 1 limits the fault to the next answer.
        sim_->setFault(fault, 1);
        Client client(sim_->portPath());
        QVERIFY(client.send(kWorkedRequest));
        if (answer.isEmpty()) {
            QVERIFY(client.silentFor(300));
        } else {
            // One byte more than the expected answer is asked for, so any extra byte makes the
            // comparison fail; the 300 ms limit ends the read when nothing more comes.
            QCOMPARE(client.read(answer.size() + 1, 300), answer);
        }
        // The next exchange must be clean, and both requests count.
        const QByteArray good = ResponseFrame(0x21, 0x4A);
        QCOMPARE(client.exchange(RequestFrame(0x21, 0x4A), good.size()), good);
        QCOMPARE(sim_->requestCount(), 2);
    }

    // A delayed answer comes no sooner than asked, and only the next one is late. Noise
    // follows its answer directly: a second's worth at the line speed.
    void lateAnswerAndNoise() {
        Client client(sim_->portPath());
        // The one late answer is held 600 ms: nothing in the first 300 ms, then the answer within
        // the default limit.
        sim_->setAnswerDelay(600, 1);
        QVERIFY(client.send(kWorkedRequest));
        QVERIFY(client.silentFor(300));
        QCOMPARE(client.read(kWorkedAnswer.size()), kWorkedAnswer);

        sim_->setFault(Fault::NoiseAfter, 1);
        const QByteArray good = ResponseFrame(0x21, 0x4A);
        QCOMPARE(client.exchange(RequestFrame(0x21, 0x4A), good.size()), good);
        // At 9600 bit/s and ten bits per raw byte, one second of noise is 960 bytes; the silence
        // after it shows the noise has ended.
        QCOMPARE(client.read(960).size(), 960);  // 9600 bit/s
        QVERIFY(client.silentFor(200));
        const QByteArray next = ResponseFrame(0x22, 0x4A);
        QCOMPARE(client.exchange(RequestFrame(0x22, 0x4A), next.size()), next);
    }

    void faultWithoutCountLastsUntilCleared() {
        sim_->setFault(Fault::WrongCmd);
        // A count of 0 does not switch GarbageBefore on: the answers below carry no garbage, only
        // the wrong command.
        sim_->setFault(Fault::GarbageBefore, 0);
        Client client(sim_->portPath());
        for (int seq : {0x20, 0x21}) {
            const QByteArray faulty = ResponseFrame(seq, 0x4B);
            // Both answers carry command 0x4B for a 0x4A request, so the fault without a count
            // lasts past the first answer.
            QCOMPARE(client.exchange(RequestFrame(seq, 0x4A), faulty.size()), faulty);
        }
        sim_->clearFaults();
        const QByteArray good = ResponseFrame(0x22, 0x4A);
        QCOMPARE(client.exchange(RequestFrame(0x22, 0x4A), good.size()), good);
    }

    void waitBytesPrecedeAnswer() {
        sim_->setWaitBytes(10, 55);  // at 0, 10, .. 50 ms
        Client client(sim_->portPath());
        // Six 0x16 bytes come before the answer.
        QCOMPARE(client.exchange(kWorkedRequest, 6 + kWorkedAnswer.size()),
                 QByteArray(6, '\x16') + kWorkedAnswer);

        // Zero interval and duration stop the wait bytes for the next answer.
        sim_->setWaitBytes(0, 0);
        const QByteArray next = ResponseFrame(0x21, 0x4A);
        QCOMPARE(client.exchange(RequestFrame(0x21, 0x4A), next.size()), next);
    }

    // A one-minute stream runs until the setting changes, then the answer follows.
    void longWaitStreamEndsWhenTurnedOff() {
        sim_->setWaitBytes(20, 60000);
        Client client(sim_->portPath());
        QVERIFY(client.send(kWorkedRequest));
        // At a 20 ms interval three 0x16 bytes arrive long before the one-minute stream would end.
        QCOMPARE(client.read(3), QByteArray(3, '\x16'));
        sim_->setWaitBytes(0, 0);
        QByteArray got;
        while (got.size() < kWorkedAnswer.size()) {
            const QByteArray byte = client.read(1);
            QVERIFY(!byte.isEmpty());
            // Wait bytes sent before the setting changed may still be in the port; only 0x16 bytes
            // before the answer's first byte are skipped, and the answer holds none.
            if (!(got.isEmpty() && byte == "\x16")) {
                got += byte;
            }
        }
        QCOMPARE(got, kWorkedAnswer);
    }

    void statusBits() {
        // Bit 5 of byte 0 gives 0x80 | 0x20 = 0xA0; bit 3 of byte 5 gives 0x88.
        sim_->setStatusBit(0, 5, true);
        sim_->setStatusBit(5, 3, true);
        sim_->setStatusBit(2, 7, false);  // bit 7 stays set
        Client client(sim_->portPath());
        QByteArray expected = ResponseFrame(0x20, 0x4A, {}, Hex("A0 80 80 80 80 88"));
        QCOMPARE(client.exchange(kWorkedRequest, expected.size()), expected);

        // Clearing bit 5 brings byte 0 back to 0x80, while byte 5 keeps 0x88.
        sim_->setStatusBit(0, 5, false);
        expected = ResponseFrame(0x21, 0x4A, {}, Hex("80 80 80 80 80 88"));
        QCOMPARE(client.exchange(RequestFrame(0x21, 0x4A), expected.size()), expected);
    }

    // The clock keeps running from the time set; a refused date leaves it alone.
    void clockSetByCommand61() {
        Client client(sim_->portPath());
        const QByteArray ok = ResponseFrame(0x20, 61);
        QCOMPARE(client.exchange(RequestFrame(0x20, 61, "14-12-11 09:05"), ok.size()), ok);
        const QByteArray refused = ResponseFrame(0x21, 61, {}, Hex("81 80 80 80 80 80"));
        // A date without a time is refused with 0x81.
        QCOMPARE(client.exchange(RequestFrame(0x21, 61, "14-12-11"), refused.size()), refused);
        // The clock must read the time set plus less than a minute, so the refused date did not
        // move it.
        const qint64 drift = QDateTime(QDate(2011, 12, 14), QTime(9, 5)).secsTo(sim_->clock());
        QVERIFY2(drift >= 0 && drift < 60, qPrintable(QString::number(drift)));
    }

    void errorCommandGetsCommonError() {
        // Command 45 now answers with bit 5 of byte 0 set (0xA0), its data still echoed; command
        // 46 is not affected.
        sim_->setErrorCommand(45);
        Client client(sim_->portPath());
        QByteArray expected = ResponseFrame(0x20, 45, "x", Hex("A0 80 80 80 80 80"));
        QCOMPARE(client.exchange(RequestFrame(0x20, 45, "x"), expected.size()), expected);
        expected = ResponseFrame(0x21, 46, "x");
        QCOMPARE(client.exchange(RequestFrame(0x21, 46, "x"), expected.size()), expected);
        // Passing false turns the error for 45 off again.
        sim_->setErrorCommand(45, false);
        expected = ResponseFrame(0x22, 45, "x");
        QCOMPARE(client.exchange(RequestFrame(0x22, 45, "x"), expected.size()), expected);
    }

    void pacedAnswersAreUnchanged() {
        // The client runs at 115200 bit/s.
        Client client(sim_->portPath(), B115200);
        sim_->setPacing(true);  // the client's speed
        QCOMPARE(client.exchange(kWorkedRequest, kWorkedAnswer.size()), kWorkedAnswer);
        // Pacing at 57600 while the client runs at 115200 leaves the answer bytes unchanged.
        sim_->setPacing(true, 57600);
        const QByteArray data = Bytes(0x00, 0x3F);
        const QByteArray expected = ResponseFrame(0x21, 0x99, data);
        QCOMPARE(client.exchange(RequestFrame(0x21, 0x99, data), expected.size()), expected);
    }

    void clientMayCloseAndReopen() {
        // Each pass opens and closes its own Client, so the port must accept a new opener after a
        // close.
        for (int seq : {0x20, 0x21, 0x22}) {
            Client client(sim_->portPath());
            const QByteArray expected = ResponseFrame(seq, 0x4A);
            QCOMPARE(client.exchange(RequestFrame(seq, 0x4A), expected.size()), expected);
        }
        QCOMPARE(sim_->requestCount(), 3);
    }

    void stopHangsUpTheClient() {
        Client client(sim_->portPath());
        QVERIFY(client.isOpen());
        // After stop the client's end reports hang-up, error or readable within the limit, and a
        // read gives end of file or an error instead of data.
        sim_->stop();
        pollfd p{client.fd(), POLLIN, 0};
        QCOMPARE(poll(&p, 1, kAnswerTimeoutMs), 1);
        QVERIFY(p.revents & (POLLHUP | POLLERR | POLLIN));
        char byte;
        QVERIFY(::read(client.fd(), &byte, 1) <= 0);
    }

    void publishesThePortWhileRunning() {
        QTemporaryDir tmp;
        // The runtime directory points to a path that does not exist yet; the guard restores the
        // old value when the test ends.
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QString runtime = tmp.path() + "/not/yet";
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });

        fpsim::Options options;
        options.publish = true;
        // Two simulators with the same options each publish their own link in one directory;
        // ListPublishedPorts lists first's link, then second's.
        Simulator first(options);
        Simulator second(options);
        QVERIFY(first.start());
        QVERIFY(second.start());
        const QString link = first.publishedPath();
        QCOMPARE(QFileInfo(link).path(), toolkit::PublishedPortsDir());
        QCOMPARE(QFileInfo(link).symLinkTarget(), first.portPath());
        QCOMPARE(toolkit::ListPublishedPorts(), QStringList({link, second.publishedPath()}));
        struct stat st;
        QCOMPARE(stat(QFile::encodeName(toolkit::PublishedPortsDir()).constData(), &st), 0);
        // The directory it created is readable only by its owner, mode 0700.
        QCOMPARE(st.st_mode & 0777, 0700u);

        // The published link opens like the port itself.
        Client client(link);
        QCOMPARE(client.exchange(kWorkedRequest, kWorkedAnswer.size()), kWorkedAnswer);

        // Stopping removes each link, empties publishedPath and leaves the list empty.
        first.stop();
        second.stop();
        QVERIFY(!QFileInfo::exists(link));
        QVERIFY(first.publishedPath().isEmpty());
        QCOMPARE(toolkit::ListPublishedPorts(), QStringList());
    }

    void traceHasALinePerFrame() {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/trace.txt";
        QVERIFY(sim_->setTraceFile(path));
        QByteArray bad = kWorkedRequest;
        // Index 6 is the second checksum digit; 0x31 breaks the checksum, so the frame is only
        // traced as ignored.
        bad[6] = '\x31';
        // One wait byte before the answer shows up in the trace as its own TX line.
        sim_->setWaitBytes(1, 1);
        Client client(sim_->portPath());
        QVERIFY(client.send(bad));
        QCOMPARE(client.exchange(kWorkedRequest, 1 + kWorkedAnswer.size()), "\x16" + kWorkedAnswer);
        // With the trace turned off, the next exchange adds no lines.
        sim_->setTraceFile(QString());
        sim_->setWaitBytes(0, 0);
        const QByteArray next = ResponseFrame(0x21, 0x4A);
        QCOMPARE(client.exchange(RequestFrame(0x21, 0x4A), next.size()), next);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // Each line starts with a date, a time with milliseconds and a space; the expected
        // patterns escape their literal parentheses.
        const QString time = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";
        const QStringList expected = {
            "RX 01 24 20 4A 05 30 31 39 33 03  \\(ignored: bad checksum\\)",
            "RX 01 24 20 4A 05 30 30 39 33 03",
            "TX 16",
            "TX 01 2B 20 4A 04 80 80 80 80 80 80 05 30 33 39 3E 03",
        };
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(QRegularExpression("^" + time + expected[i] + "$").match(lines[i]).hasMatch(),
                     qPrintable(lines[i]));
        }
    }

    // The program as a technician runs it: port on the first line, faults and status from
    // the command line, published while it runs, gone after SIGTERM.
    void fpsimProgram() {
        // fpsim is looked for relative to the test binary's directory; without it the test is
        // skipped, not failed.
        const QString program = QCoreApplication::applicationDirPath() + "/../sim/fpsim";
        if (!QFileInfo::exists(program)) {
            QSKIP("fpsim is not built");
        }
        QTemporaryDir tmp;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A runtime directory inside the temporary directory keeps the published link there.
        env.insert("XDG_RUNTIME_DIR", tmp.path() + "/run");
        QProcess process;
        process.setProcessEnvironment(env);
        // wrong-cmd:1 spoils only the first answer; status 1.1 sets bit 1 of byte 1 (0x82);
        // error-on 74 sets bit 5 of byte 0 (0xA0), as setErrorCommand does.
        process.start(program, {"--fault", "wrong-cmd:1", "--status", "1.1", "--error-on", "74",
                                "--trace", tmp.path() + "/trace.txt"});
        QVERIFY(process.waitForStarted());
        QVERIFY(process.waitForReadyRead(kAnswerTimeoutMs));
        // The first line on standard output is the port path.
        const QString port = QString::fromLocal8Bit(process.readLine()).trimmed();
        const QString link =
            tmp.path() + QStringLiteral("/run/fpsim/fpsim-%1").arg(process.processId());
        QCOMPARE(QFileInfo(link).symLinkTarget(), port);

        const QByteArray status = Hex("A0 82 80 80 80 80");
        Client client(port);
        QByteArray expected = ResponseFrame(0x20, 0x4B, {}, status);
        // The first answer has command 0x4B from the one-shot fault, the second is correct, and
        // both carry the status from the command line.
        QCOMPARE(client.exchange(kWorkedRequest, expected.size()), expected);
        expected = ResponseFrame(0x21, 0x4A, {}, status);
        QCOMPARE(client.exchange(RequestFrame(0x21, 0x4A), expected.size()), expected);

        // terminate sends SIGTERM; the program must exit normally with code 0 and remove its link.
        process.terminate();
        QVERIFY(process.waitForFinished(kAnswerTimeoutMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // isSymLink catches a dangling link, which exists() would report as missing.
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(tmp.path() + "/trace.txt").size() > 0);
    }

    void badProgramArgumentsAreRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown fault") << QStringList{"--fault", "late"};
        QTest::newRow("zero count") << QStringList{"--fault", "no-answer:0"};
        QTest::newRow("status byte 6") << QStringList{"--status", "6.0"};
        QTest::newRow("wait every 0") << QStringList{"--wait-bytes", "0:100"};
        QTest::newRow("baud") << QStringList{"--baud", "fast"};
        QTest::newRow("error-on 256") << QStringList{"--error-on", "256"};
        QTest::newRow("late 0 ms") << QStringList{"--late", "0"};
        QTest::newRow("late count 0") << QStringList{"--late", "100:0"};
    }

    void badProgramArgumentsAreRefused() {
        QFETCH(QStringList, arguments);
        const QString program = QCoreApplication::applicationDirPath() + "/../sim/fpsim";
        if (!QFileInfo::exists(program)) {
            QSKIP("fpsim is not built");
        }
        QProcess process;
        // --no-publish is added to every row; a refused run must exit non-zero and print nothing,
        // in particular no port line, on standard output.
        process.start(program, arguments << "--no-publish");
        QVERIFY(process.waitForFinished(kAnswerTimeoutMs));
        QVERIFY(process.exitCode() != 0);
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }

private:
    // Replaced in init and released in cleanup for every test.
    std::unique_ptr<Simulator> sim_;
};

QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
