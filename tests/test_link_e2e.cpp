// The link end to end: the application's serial device and frame exchange against the
// simulated printer over a real pseudo-terminal.

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "support/SimLink.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <QtTest>

class LinkEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readinessCheck();
    void dataEchoedAndStatusBits();
    void lineSettings();
    void portIsExclusive();
    void faultyAnswersThenPrompt();
    void firstAnswerLostSecondGood();
    void deviceDisappears();
    void staleInputDropped_data();
    void staleInputDropped();
    void slowLineLongRequest();
    void inputIsBounded();
    void reopenAsUnprivilegedUser();

private:
    std::unique_ptr<SimLink> link_;
    fpsim::Simulator* sim_ = nullptr;
    toolkit::ScriptedToolkit* tk_ = nullptr;
    int lostReports_ = 0;
};

void LinkEndToEndTest::init() {
    link_ = std::make_unique<SimLink>();
    sim_ = &link_->sim;
    tk_ = &link_->tk;
    lostReports_ = 0;
    link_->device.setLostHandler([this](const QString&) { ++lostReports_; });
    QString error;
    QVERIFY2(link_->open(QStringLiteral("9600"), &error), qPrintable(error));
}

void LinkEndToEndTest::cleanup() {
    link_.reset();
}

void LinkEndToEndTest::readinessCheck() {
    QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
    QCOMPARE(sim_->lastRequest(), QByteArray::fromHex("0124204a053030393303"));
    QCOMPARE(QByteArray(ResponseData), QByteArray());
    QCOMPARE(QByteArray(reinterpret_cast<char*>(StatusBytes), 6), QByteArray(6, char(0x80)));
    QCOMPARE(AttemptCount, 0);
    QCOMPARE(ErrorFlags, 0u);
    QVERIFY(tk_->shown().empty());
}

void LinkEndToEndTest::dataEchoedAndStatusBits() {
    // Text bytes, the upper half included, pass unchanged both ways. (Control bytes such
    // as 0x01, 0x03 and 0x16 cannot travel in an answer: they steer reception.)
    QByteArray data = "\t\n";
    for (int b = 0x20; b < 256 && data.size() < 212; ++b) {
        data += char(b);
    }
    data = data.left(212);
    sim_->setStatusBit(0, 5, true);
    QCOMPARE(ExecFpCommand(90, data), 0);
    QCOMPARE(sim_->lastRequestData(), data);
    QCOMPARE(QByteArray(ResponseData), data);
    QCOMPARE(ErrorFlags, ErrCommon);
    QCOMPARE(SeqNumber, 0x21);
}

void LinkEndToEndTest::lineSettings() {
    ClosePort();
    QVERIFY(OpenPort(0, "115200"));
    const int fd = ::open(qPrintable(sim_->portPath()), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    QCOMPARE(tcgetattr(fd, &t), 0);
    ::close(fd);
    QCOMPARE(cfgetospeed(&t), speed_t(B115200));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
    QCOMPARE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), tcflag_t(0));
    QCOMPARE(t.c_lflag & (ICANON | ECHO), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

void LinkEndToEndTest::portIsExclusive() {
    // A second program (here a second device) cannot open the port while it is in use.
    SerialDevice other;
    QString reason;
    QVERIFY(!other.open(sim_->portPath(), 9600, &reason));
    QCOMPARE(reason, QStringLiteral("in use by another program"));
    ClosePort();
    QVERIFY(other.open(sim_->portPath(), 9600, &reason));
    other.close();
}

void LinkEndToEndTest::faultyAnswersThenPrompt() {
    sim_->setFault(fpsim::Fault::WrongSeq, 2);
    tk_->queueAnswer(toolkit::Answer::Yes);
    QCOMPARE(ExecFpCommand(74, QByteArray()), 2);
    QCOMPARE(AttemptCount, 2);
    QCOMPARE(tk_->shownTexts(), QStringList{"Bad protocol. Retry?"});
    QVERIFY(RetryRequested);
    // The printer is fine again: the next exchange uses the next SEQ and succeeds.
    QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
    QCOMPARE(quint8(sim_->lastRequest().at(2)), quint8(0x21));
}

void LinkEndToEndTest::firstAnswerLostSecondGood() {
    sim_->setFault(fpsim::Fault::NoAnswer, 1);
    QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
    QCOMPARE(AttemptCount, 1);
    QVERIFY(tk_->shown().empty());
}

void LinkEndToEndTest::deviceDisappears() {
    QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
    sim_->stop();
    QCOMPARE(ExecFpCommand(74, QByteArray()), 1);
    QVERIFY(ErrorFlags & ErrNoResponse);
    QVERIFY(!PortIsOpen());
    // No retry question: without a port a retry cannot help.
    QVERIFY(tk_->shown().empty());
    QVERIFY(!RetryRequested);
    // The operator is told once, from the event loop.
    QTRY_COMPARE(lostReports_, 1);
    QTest::qWait(100);
    QCOMPARE(lostReports_, 1);
}

// Bytes that arrive between exchanges are dropped before the next request goes out: the
// next exchange takes one attempt.
void LinkEndToEndTest::staleInputDropped_data() {
    QTest::addColumn<bool>("noise");
    QTest::addColumn<int>("staleBytes");
    // The first attempt gives up at 2 s; the answer to it comes at 2.5 s and is taken by
    // the second attempt (same SEQ); the answer to the second attempt then comes late.
    QTest::newRow("answer 2.5 s late") << false << 17;
    // A second of noise at 9600 bit/s right behind an answer.
    QTest::newRow("noise after an answer") << true << 960;
}

void LinkEndToEndTest::staleInputDropped() {
    QFETCH(bool, noise);
    QFETCH(int, staleBytes);
    if (noise) {
        sim_->setFault(fpsim::Fault::NoiseAfter, 1);
    } else {
        sim_->setAnswerDelay(2500, 1);
    }
    QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(PortBytesWaiting() >= staleBytes, 5000);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
        QCOMPARE(AttemptCount, 0);
    }
    QVERIFY(tk_->shown().empty());
}

// At 1,200 bit/s a request with 219 data bytes takes 1.9 s on the line. The answer timer
// starts once it has crossed, so a printer that then takes 0.3 s to answer is answered at
// the first attempt.
void LinkEndToEndTest::slowLineLongRequest() {
    ClosePort();
    QVERIFY(OpenPort(0, QStringLiteral("1200")));
    sim_->setPacing(true);
    sim_->setAnswerDelay(300);
    QCOMPARE(ExecFpCommand(74, QByteArray(219, 'x')), 0);
    QCOMPARE(AttemptCount, 0);
    QCOMPARE(sim_->requestCount(), 1);
}

// A device that keeps sending while nobody reads holds at most 32 KiB, the newest bytes,
// and memory stays bounded while the input is being read as it comes.
void LinkEndToEndTest::inputIsBounded() {
    ClosePort();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    auto closeMaster = qScopeGuard([&] { ::close(master); });
    QCOMPARE(grantpt(master), 0);
    QCOMPARE(unlockpt(master), 0);
    termios t{};
    QCOMPARE(tcgetattr(master, &t), 0);
    cfmakeraw(&t);
    QCOMPARE(tcsetattr(master, TCSANOW, &t), 0);
    SerialDevice device;
    QString reason;
    QVERIFY2(device.open(QString::fromLocal8Bit(ptsname(master)), 115200, &reason),
             qPrintable(reason));

    QByteArray sent(100 * 1024, 0);
    for (int k = 0; k < sent.size(); ++k) {
        sent[k] = char((k * 7 + k / 251) & 0xFF);
    }
    int maxHeld = 0;
    for (int done = 0; done < sent.size();) {
        const ssize_t n =
            ::write(master, sent.constData() + done, qMin(4096, int(sent.size() - done)));
        QVERIFY(n > 0);
        done += int(n);
        QTRY_COMPARE_WITH_TIMEOUT(device.receivedCount(), std::int64_t(done), 5000);
        maxHeld = qMax(maxHeld, device.heldBytes());
    }
    QCOMPARE(device.bytesWaiting(), SerialDevice::MaxUnreadInput);
    QByteArray got;
    std::uint8_t byte;
    while (device.readByte(&byte)) {
        got += char(byte);
    }
    QCOMPARE(got, sent.right(SerialDevice::MaxUnreadInput));

    // Reading a little of every chunk as it comes never lets the read part pile up.
    for (int k = 0; k < 64; ++k) {
        QCOMPARE(::write(master, sent.constData(), 4096), ssize_t(4096));
        QTRY_COMPARE_WITH_TIMEOUT(device.receivedCount(),
                                  std::int64_t(sent.size()) + (k + 1) * 4096, 5000);
        QVERIFY(device.readByte(&byte));
        maxHeld = qMax(maxHeld, device.heldBytes());
    }
    QVERIFY2(maxHeld <= SerialDevice::MaxUnreadInput + 4096, qPrintable(QString::number(maxHeld)));
    device.close();
}

// The port opens, closes and opens again for a user who is not root, while the far end
// keeps its side of the pseudo-terminal open (as the simulated printer does). A child
// process drops to the unprivileged user "nobody" when the tests run as root.
void LinkEndToEndTest::reopenAsUnprivilegedUser() {
    ClosePort();
    const QByteArray path = QFile::encodeName(sim_->portPath());
    if (geteuid() == 0) {
        QCOMPARE(::chmod(path.constData(), 0666), 0);
    }
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        SerialDevice device;
        QString reason;
        for (int k = 0; k < 2; ++k) {
            if (!device.open(QFile::decodeName(path), 9600, &reason)) {
                _exit(10 + k);
            }
            device.close();
        }
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) {
        QSKIP("cannot drop privileges to user 65534 (nobody) in this environment");
    }
    QCOMPARE(WEXITSTATUS(status), 0);  // 10: the first open failed, 11: the reopen
    // And the application itself reconnects.
    QVERIFY(OpenPort(0, QStringLiteral("9600")));
    QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
}

QTEST_GUILESS_MAIN(LinkEndToEndTest)
#include "test_link_e2e.moc"
