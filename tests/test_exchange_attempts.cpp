// The frame exchange's attempts against a scripted port on a test clock: a second
// attempt, the prompt after two failures, no port open, stale input dropped, answered
// and failed outcomes, and a second exchange refused while one waits.

#include "link/Exchange.h"
#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "state/AppState.h"
#include "support/HexBytes.h"
#include "support/LinkFixture.h"

#include <QtTest>

class ExchangeAttemptsTest : public QObject {
    Q_OBJECT

private slots:
    void secondAttemptGood();
    void promptsAfterTwoFailures_data();
    void promptsAfterTwoFailures();
    void portNotOpen();
    void staleInputDropped_data();
    void staleInputDropped();
    void answeredAndFailed_data();
    void answeredAndFailed();
    void secondCallRefused();
};

void ExchangeAttemptsTest::secondAttemptGood() {
    LinkFixture f;
    // The work done while an answer comes runs once in each attempt, once the attempt's
    // request has gone and its answer begun.
    int afterRequest = 0;
    int requestsSeen = -1;
    auto work = std::make_unique<AnswerTimeWork>([&] {
        ++afterRequest;
        requestsSeen = f.port.requests().size();
    });
    int calls = 0;
    f.port.setResponder([&](const QByteArray& request) {
        ++calls;
        const QByteArray frame = ResponseFrame(RequestSeq(request), RequestCmd(request), "X");
        return calls == 1 ? Answer{{5, frame.left(frame.size() - 3) + "00" + char(0x03)}}
                          : Answer{{5, frame}};
    });
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), 0);
    work.reset();
    QCOMPARE(afterRequest, 2);
    QCOMPARE(requestsSeen, 2);
    QCOMPARE(AttemptCount, 1);
    QCOMPARE(ErrorFlags, 0u);
    QVERIFY(f.tk.shown().empty());
    QVERIFY(!RetryRequested);
    // Both attempts carried the same SEQ.
    QCOMPARE(f.port.requests().size(), 2);
    QCOMPARE(f.port.requests()[0], f.port.requests()[1]);
}

void ExchangeAttemptsTest::promptsAfterTwoFailures_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("result");
    QTest::addColumn<quint32>("flag");
    QTest::newRow("no answer, Yes")
        << true << true << "No printer serponse. Retry?" << 1 << ErrNoResponse;
    QTest::newRow("no answer, No")
        << true << false << "No printer serponse. Retry?" << 1 << ErrNoResponse;
    QTest::newRow("garbage, Yes") << false << true << "Bad protocol. Retry?" << 2 << ErrProtocol;
}

void ExchangeAttemptsTest::promptsAfterTwoFailures() {
    QFETCH(bool, silent);
    QFETCH(bool, yes);
    QFETCH(QString, prompt);
    QFETCH(int, result);
    QFETCH(quint32, flag);
    LinkFixture f;
    f.port.setResponder([&](const QByteArray&) {
        return silent ? Answer{} : Answer{{5, Hex("0141424303")}};
    });
    f.tk.queueAnswer(yes ? toolkit::Answer::Yes : toolkit::Answer::No);
    const std::int64_t start = f.tk.monotonicNs();
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), result);
    QCOMPARE(AttemptCount, 2);
    QCOMPARE(ErrorFlags, flag);
    QVERIFY(ErrorFlags & AlarmMask);
    QCOMPARE(RetryRequested, yes);
    QCOMPARE(f.tk.shownTexts(), QStringList{prompt});
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Error"));
    QCOMPARE(f.tk.shown().front().buttons, toolkit::Buttons::YesNo);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(StatusBytes), 6), QByteArray(6, 0));
    if (silent) {
        // Two timeouts of 2 s and two pauses of 300 ms.
        QVERIFY(f.tk.monotonicNs() - start >= 4600000000LL);
    }
}

void ExchangeAttemptsTest::portNotOpen() {
    LinkFixture f;
    f.port.close();
    ErrorFlags = 0x00000001;
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), 1);
    QCOMPARE(ErrorFlags, ErrPortNotOpen | 0x00000001u);
    QCOMPARE(SeqNumber, 0x20);
    QCOMPARE(f.tk.shownTexts(), QStringList{"Serial port not open"});
    QVERIFY(f.port.requests().isEmpty());
}

// Input that arrives outside any attempt (an answer after its attempt gave up, the
// backlog of a printer that paused, line noise) is dropped when the next attempt begins:
// the exchanges after it take one attempt each.
enum class Stale { LateAnswer, Pause, Noise };
Q_DECLARE_METATYPE(Stale)

void ExchangeAttemptsTest::staleInputDropped_data() {
    QTest::addColumn<Stale>("stale");
    QTest::newRow("answer 2.15 s late") << Stale::LateAnswer;
    QTest::newRow("printer pauses for 8 s") << Stale::Pause;
    QTest::newRow("a second of noise at 115200 bit/s") << Stale::Noise;
}

void ExchangeAttemptsTest::staleInputDropped() {
    QFETCH(Stale, stale);
    LinkFixture f;
    const std::int64_t resumeNs = f.tk.monotonicNs() + 8000LL * 1000000;
    QByteArray noise(11520, 0);
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    int calls = 0;
    f.port.setResponder([&](const QByteArray& request) {
        const QByteArray frame = ResponseFrame(RequestSeq(request), RequestCmd(request), "OK");
        const bool first = ++calls == 1;
        switch (stale) {
            case Stale::LateAnswer:
                return Answer{{first ? 2150 : 5, frame}};
            case Stale::Pause: {
                // Everything asked during the pause is answered, in order, when it ends.
                const std::int64_t now = f.tk.monotonicNs();
                return Answer{{now < resumeNs ? (resumeNs - now) / 1000000 : 5, frame}};
            }
            case Stale::Noise:
                return Answer{{5, first ? frame + noise : frame}};
        }
        return Answer{};
    });
    ExecFpCommand(0x4A, QByteArray());
    if (stale == Stale::Pause) {
        QCOMPARE(ExchangeResult, 1);  // the whole exchange fell into the pause
        f.tk.advanceMs(5000);         // the operator reads the question; the printer resumes
    }
    for (int k = 0; k < 3; ++k) {
        const int requests = f.port.requests().size();
        QCOMPARE(ExecFpCommand(0x4A, QByteArray()), 0);
        QCOMPARE(AttemptCount, 0);
        QCOMPARE(f.port.requests().size(), requests + 1);
        QCOMPARE(QByteArray(ResponseData), QByteArray("OK"));
    }
}

// ExchangeAnswered() tells whether ResponseData belongs to this call; CommandFailed()
// whether ErrorFlags meets AlarmMask. Each row follows a good exchange that left "OLD".
enum class Call {
    Good,
    StatusError,
    CommonError,
    Silent,
    Garbage,
    SecondGood,
    NoPort,
    Refused,
    Cancelled
};
Q_DECLARE_METATYPE(Call)

void ExchangeAttemptsTest::answeredAndFailed_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("red");  // the response line; red exactly when ExchangeFailed()
    QTest::newRow("valid answer") << Call::Good << true << false << false;
    QTest::newRow("syntax error in the status") << Call::StatusError << true << true << false;
    QTest::newRow("common error in the status") << Call::CommonError << true << false << true;
    QTest::newRow("no answer") << Call::Silent << false << true << true;
    QTest::newRow("bad protocol") << Call::Garbage << false << true << true;
    QTest::newRow("second attempt good") << Call::SecondGood << true << false << false;
    QTest::newRow("port not open") << Call::NoPort << false << true << true;
    QTest::newRow("data too long") << Call::Refused << false << true << true;
    QTest::newRow("cancelled before the call") << Call::Cancelled << false << false << true;
}

void ExchangeAttemptsTest::answeredAndFailed() {
    QFETCH(Call, call);
    QFETCH(bool, answered);
    QFETCH(bool, failed);
    QFETCH(bool, red);
    LinkFixture f;
    f.port.setResponder(LinkFixture::Answering("OLD"));
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), 0);
    QVERIFY(ExchangeAnswered());
    QVERIFY(!CommandFailed());

    int calls = 0;
    f.port.setResponder([&](const QByteArray& request) {
        const QByteArray frame = ResponseFrame(RequestSeq(request), RequestCmd(request), "NEW");
        switch (call) {
            case Call::StatusError:
                return Answer{{5, ResponseFrame(RequestSeq(request), RequestCmd(request), "NEW",
                                                Hex("818080808080"))}};
            case Call::CommonError:
                return Answer{{5, ResponseFrame(RequestSeq(request), RequestCmd(request), "NEW",
                                                Hex("a08080808080"))}};
            case Call::Silent:
                return Answer{};
            case Call::Garbage:
                return Answer{{5, Hex("0141424303")}};
            case Call::SecondGood:
                return ++calls == 1 ? Answer{} : Answer{{5, frame}};
            default:
                return Answer{{5, frame}};
        }
    });
    QByteArray data;
    if (call == Call::NoPort) {
        f.port.close();
    } else if (call == Call::Refused) {
        data = QByteArray(220, 'x');
    } else if (call == Call::Cancelled) {
        CancelRequested = true;
    }
    ExecFpCommand(0x4A, data);
    QCOMPARE(ExchangeAnswered(), answered);
    QCOMPARE(CommandFailed(), failed);
    QCOMPARE(CommandFailed(), (ErrorFlags & AlarmMask) != 0);
    QCOMPARE(ExchangeFailed(), !answered);
    QCOMPARE(ResponseLogColour(), red ? LogRed : LogGreen);
    if (answered) {
        QCOMPARE(QByteArray(ResponseData), QByteArray("NEW"));
    } else {
        // Nothing of the earlier answer is taken for this exchange's.
        QCOMPARE(QByteArray(ResponseData), QByteArray());
    }
    if (call == Call::Silent) {
        QCOMPARE(ResponseLogText(), QByteArray("<- [00,00,00,00,00,00](2,0),\"\""));
    }
}

// An exchange started from a window event while another waits is refused: a message,
// nothing sent, a failed outcome for its caller; the exchange under way takes its own
// answer and keeps its own outcome.
void ExchangeAttemptsTest::secondCallRefused() {
    LinkFixture f;
    f.port.setResponder([](const QByteArray& request) {
        return Answer{{100, ResponseFrame(RequestSeq(request), RequestCmd(request), "OK")}};
    });
    struct Inner {
        int result = -1;
        bool failed = false, answered = true, exchangeFailed = false;
        LogColour colour = LogGreen;
    } inner;
    f.tk.schedule(50, [&] {
        QVERIFY(ExchangeInProgress());
        inner.result = ExecFpCommand(0x4B, QByteArray());
        inner.failed = CommandFailed();
        inner.answered = ExchangeAnswered();
        inner.exchangeFailed = ExchangeFailed();
        inner.colour = ResponseLogColour();
    });
    QCOMPARE(ExecFpCommand(0x4A, QByteArray()), 0);
    QCOMPARE(inner.result, 2);
    QVERIFY(inner.failed);
    QVERIFY(!inner.answered);
    QVERIFY(inner.exchangeFailed);
    QCOMPARE(inner.colour, LogRed);
    QCOMPARE(f.port.requests().size(), 1);
    QCOMPARE(f.tk.shown().size(), size_t(1));
    QVERIFY(f.tk.shown().front().text.contains("busy"));
    // The outer exchange is untouched.
    QVERIFY(ExchangeAnswered());
    QVERIFY(!CommandFailed());
    QCOMPARE(AttemptCount, 0);
    QCOMPARE(QByteArray(ResponseData), QByteArray("OK"));
    QCOMPARE(ResponseLogColour(), LogGreen);
    QVERIFY(!ExchangeInProgress());
}

QTEST_GUILESS_MAIN(ExchangeAttemptsTest)
#include "test_exchange_attempts.moc"
