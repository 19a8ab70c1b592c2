// The link end to end: the application's serial device and frame exchange against the
// simulated printer over a real pseudo-terminal.

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "support/SimLink.h"

#include <fcntl.h>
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

QTEST_GUILESS_MAIN(LinkEndToEndTest)
#include "test_link_e2e.moc"
