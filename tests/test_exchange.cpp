// The frame exchange against a scripted port on a test clock: frames, reception,
// validation, status folding, sequence numbers, the largest frame, and 0x00 bytes in
// answers.

#include "link/Exchange.h"
#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "support/HexBytes.h"
#include "support/LinkFixture.h"

#include <QtTest>

namespace {

QByteArray TxBytes() {
    return QByteArray(reinterpret_cast<const char*>(TxFrame), TxLength);
}

// The worked answer to command 0x4A with SEQ 0x20.
const char* const WorkedAnswer = "012b204a04808080808080053033393e03";

}  // namespace

class ExchangeTest : public QObject {
    Q_OBJECT

private slots:
    void workedExamples();
    void validation_data();
    void validation();
    void reception_data();
    void reception();
    void statusFolding_data();
    void statusFolding();
    void statusErrorIsValidExchange();
    void sequenceNumbers();
    void overlongDataRefused();
    void synCountSaturates();
    void zeroBytesInAnswers();
};

void ExchangeTest::workedExamples() {
    LinkFixture f;
    SeqNumber = 0x20;
    SendFrame(0x4A, QByteArray());
    QCOMPARE(TxBytes(), Hex("0124204a053030393303"));
    QCOMPARE(f.port.requests().value(0), Hex("0124204a053030393303"));

    // The answer, as reception leaves it (the 0x03 stored as 0), validates.
    f.port.setResponder([](const QByteArray&) { return Answer{{1, Hex(WorkedAnswer)}}; });
    f.port.write(TxFrame, TxLength);
    ReceiveFrame(256);
    QVERIFY(!RxTimedOut);
    QCOMPARE(ValidateResponse(RxFrame, 0x20, 0x4A, ResponseData, StatusBytes), 0);
    QCOMPARE(QByteArray(ResponseData), QByteArray());
    QCOMPARE(QByteArray(reinterpret_cast<char*>(StatusBytes), 6), QByteArray(6, char(0x80)));
}

void ExchangeTest::validation_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("failedCheck");
    // Request: SEQ 0x20, command 0x4A. Each row breaks one check, in the order they run.
    const QByteArray data = "AB";
    const QByteArray good = ResponseFrame(0x20, 0x4A, data);
    auto with = [&](int index, char value) {
        QByteArray f = good;
        f[index] = value;
        return f;
    };
    // Check 1 can only fail when reception ends without a 0x01 seen: a lone 0x03.
    QTest::newRow("1 no start byte") << Hex("4a03") << 1;
    QTest::newRow("2 LEN below 43") << with(1, 0x2A) << 2;
    QTest::newRow("3 wrong SEQ") << with(2, 0x21) << 3;
    QTest::newRow("4 wrong command") << with(3, 0x4B) << 4;
    QTest::newRow("6 no 0x04 separator") << with(4 + data.size(), 0x06) << 6;
    QTest::newRow("8 no 0x05") << with(11 + data.size(), 0x06) << 8;
    QByteArray hexLetters = good;
    hexLetters[15 + data.size()] = hexLetters[15 + data.size()] + 7;  // '>' (14) as 'E'
    QTest::newRow("9 checksum") << with(13 + data.size(), '9') << 9;
    QTest::newRow("9 checksum with A-F nibbles") << hexLetters << 9;
    QByteArray extra = good;
    extra.insert(extra.size() - 1, '0');
    QTest::newRow("10 byte before the end") << extra << 10;
    QTest::newRow("valid") << good << 0;
    QTest::newRow("valid after garbage") << Hex("4142") + good << 0;
}

void ExchangeTest::validation() {
    QFETCH(QByteArray, received);
    QFETCH(int, failedCheck);
    LinkFixture f;
    f.port.setResponder([&](const QByteArray&) { return Answer{{1, received}}; });
    f.port.write(TxFrame, 0);
    ReceiveFrame(256);
    QVERIFY(!RxTimedOut);
    QCOMPARE(ValidateResponse(RxFrame, 0x20, 0x4A, ResponseData, StatusBytes), failedCheck);
    if (failedCheck == 0 || failedCheck > 4) {
        QCOMPARE(QByteArray(ResponseData), QByteArray("AB"));  // copied once the header passed
    }
}

void ExchangeTest::reception_data() {
    QTest::addColumn<QList<TimedChunk>>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("synCount");
    QTest::addColumn<int>("minSeconds");
    const QByteArray frame = ResponseFrame(0x20, 0x4A, "OK");
    QByteArray inside = frame;
    inside.insert(5, char(0x16));
    QList<TimedChunk> minute;
    for (int k = 0; k < 60; ++k) {
        minute << TimedChunk{1000, QByteArray(1, char(0x16))};
    }
    minute << TimedChunk{1000, frame};
    QTest::newRow("wait bytes before the frame")
        << QList<TimedChunk>{{50, Hex("161616")}, {60, frame}} << 0 << 3 << 0;
    QTest::newRow("a minute of wait bytes") << minute << 0 << 60 << 61;
    QTest::newRow("garbage before the frame")
        << QList<TimedChunk>{{5, Hex("7f4142ff") + frame}} << 0 << 0 << 0;
    QTest::newRow("wait byte inside the frame") << QList<TimedChunk>{{5, inside}} << 2 << 1 << 0;
    // The first attempt times out; its late tail is dropped before the second attempt,
    // which times out the same way.
    QTest::newRow("silence of 2.1 s inside the frame")
        << QList<TimedChunk>{{5, frame.left(6)}, {2100, frame.mid(6)}} << 1 << 0 << 4;
    QTest::newRow("silence of 1.9 s inside the frame")
        << QList<TimedChunk>{{5, frame.left(6)}, {1900, frame.mid(6)}} << 0 << 0 << 1;
}

void ExchangeTest::reception() {
    QFETCH(QList<TimedChunk>, answer);
    QFETCH(int, result);
    QFETCH(int, synCount);
    QFETCH(int, minSeconds);
    LinkFixture f;
    f.port.setResponder([&](const QByteArray&) { return answer; });
    const std::int64_t start = f.tk.monotonicNs();
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), result);
    QCOMPARE(SynCount, synCount);
    QVERIFY(f.tk.monotonicNs() - start >= std::int64_t(minSeconds) * 1000000000);
    if (result == 0) {
        QCOMPARE(QByteArray(ResponseData), QByteArray("OK"));
        QCOMPARE(AttemptCount, 0);
    } else {
        QCOMPARE(AttemptCount, 2);
    }
}

void ExchangeTest::statusFolding_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<quint32>("flags");
    QTest::newRow("all well") << Hex("808080808080") << 0u;
    QTest::newRow("all zero") << Hex("000000000000") << 0u;
    // One row per mapped bit: byte, bit, ErrorFlags bit.
    const struct {
        int byte, bit;
        quint32 flag;
    } table[] = {
        {0, 0, 0x00000001}, {0, 1, 0x00000002}, {0, 2, 0x00000004}, {0, 3, 0x01000000},
        {0, 5, 0x20000000}, {1, 0, 0x00000010}, {1, 1, 0x00000020}, {1, 2, 0x00000040},
        {1, 4, 0x00000100}, {1, 5, 0x02000000}, {2, 0, 0x00000200}, {2, 1, 0x00001000},
        {2, 2, 0x00000008}, {2, 3, 0x00000400}, {2, 4, 0x00000080}, {2, 5, 0x00000800},
        {4, 0, 0x00010000}, {4, 2, 0x00002000}, {4, 3, 0x00100000}, {4, 4, 0x00020000},
        {4, 5, 0x40000000}, {5, 0, 0x00040000}, {5, 1, 0x00200000}, {5, 2, 0x00080000},
        {5, 3, 0x00400000}, {5, 4, 0x00008000}, {5, 5, 0x00004000},
    };
    for (const auto& row : table) {
        QByteArray status(6, char(0x80));
        status[row.byte] = char(0x80 | (1 << row.bit));
        QTest::addRow("S%d.%d", row.byte, row.bit) << status << row.flag;
    }
    // Bits that map to nothing: the cover, and the unlisted ones.
    QTest::newRow("cover open") << Hex("c08080808080") << 0u;
    QTest::newRow("unmapped bits") << Hex("90c8c0ffc2c0") << 0u;
}

void ExchangeTest::statusFolding() {
    QFETCH(QByteArray, status);
    QFETCH(quint32, flags);
    LinkFixture f;
    f.port.setResponder(LinkFixture::Answering({}, status));
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), 0);
    QCOMPARE(ErrorFlags, flags);
    QVERIFY(f.tk.shown().empty());
}

void ExchangeTest::statusErrorIsValidExchange() {
    LinkFixture f;
    f.port.setResponder(LinkFixture::Answering({}, Hex("818080808080")));  // syntax error
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), 0);
    QVERIFY(ErrorFlags & AlarmMask);
    QVERIFY(f.tk.shown().empty());
}

void ExchangeTest::sequenceNumbers() {
    LinkFixture f;
    f.port.setResponder(LinkFixture::Answering());
    QList<int> seqs;
    for (int k = 0; k < 96; ++k) {
        if (k == 50) {
            // Calls made while no port is open do not count.
            f.port.close();
            ExecFpCommand(0x4A, QByteArray());
            ExecFpCommand(0x4A, QByteArray());
            f.port.open("/dev/ttyTEST", 9600, nullptr);
        }
        ExecFpCommand(0x4A, QByteArray());
        seqs << RequestSeq(f.port.requests().last());
    }
    QCOMPARE(seqs[0], 0x20);
    QCOMPARE(seqs[94], 0x7E);
    QCOMPARE(seqs[95], 0x20);
    // A failed exchange advances it too.
    f.port.setResponder([](const QByteArray&) { return Answer{}; });
    ExecFpCommand(0x4A, QByteArray());
    QCOMPARE(SeqNumber, 0x22);
}

void ExchangeTest::overlongDataRefused() {
    LinkFixture f;
    f.port.setResponder(LinkFixture::Answering());
    QCOMPARE(ExecFpCommand(0x4A, QByteArray(220, 'x')), 2);
    QVERIFY(f.port.requests().isEmpty());
    QCOMPARE(SeqNumber, 0x20);
    QVERIFY(ErrorFlags & AlarmMask);
    QCOMPARE(f.tk.shown().size(), size_t(1));
    QVERIFY(f.tk.shown().front().text.contains("220"));

    // 219 bytes is the most a frame carries: LEN 0xFF.
    QCOMPARE(ExecFpCommand(0x4A, QByteArray(219, 'x')), 0);
    QCOMPARE(f.port.requests().size(), 1);
    QCOMPARE(quint8(f.port.requests()[0][1]), quint8(0xFF));
    QCOMPARE(f.port.requests()[0].size(), 229);
}

void ExchangeTest::synCountSaturates() {
    QCOMPARE(NextSynCount(0), 1);
    QCOMPARE(NextSynCount(INT_MAX - 1), INT_MAX);
    QCOMPARE(NextSynCount(INT_MAX), INT_MAX);
}

// An answer's data is what its frame's length says, a 0x00 byte in it included: the bytes
// read, measured or hashed after an exchange, and its response line, hold all of it.
void ExchangeTest::zeroBytesInAnswers() {
    LinkFixture f;
    const QByteArray data(
        "P,TOTAL 10.00\x00"
        "99.00",
        19);
    f.port.setResponder([&](const QByteArray& request) {
        return Answer{{5, ResponseFrame(RequestSeq(request), RequestCmd(request), data)}};
    });
    QCOMPARE(ExecFpCommand(119, "N"), 0);
    QCOMPARE(ResponseLength, int(data.size()));
    QCOMPARE(ResponseBytes(), data);
    QVERIFY(ResponseLogText().endsWith(",\"" + data + '"'));
    QVERIFY(ExchangeFaultText().isEmpty());

    // A garbled answer says what was wrong with it.
    f.port.setResponder([&](const QByteArray& request) {
        QByteArray frame = ResponseFrame(RequestSeq(request), RequestCmd(request), data);
        frame[frame.size() - 2] = char(frame[frame.size() - 2] ^ 1);
        return Answer{{5, frame}};
    });
    QCOMPARE(ExecFpCommand(119, "N"), 2);
    QCOMPARE(ExchangeFaultText(),
             QByteArray("a garbled answer from the printer (a wrong checksum)"));
}

QTEST_GUILESS_MAIN(ExchangeTest)
#include "test_exchange.moc"
