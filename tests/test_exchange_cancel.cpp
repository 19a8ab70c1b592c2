// Cancelling the frame exchange against a scripted port on a test clock: before the
// call, and while it waits for the printer.

#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "state/AppState.h"
#include "support/HexBytes.h"
#include "support/LinkFixture.h"

#include <QtTest>

class ExchangeCancelTest : public QObject {
    Q_OBJECT

private slots:
    void cancelBeforeCall();
    void cancelDuringWait_data();
    void cancelDuringWait();
};

void ExchangeCancelTest::cancelBeforeCall() {
    LinkFixture f;
    f.port.setResponder(LinkFixture::Answering());
    CancelRequested = true;
    ExecFpCommand(0x4A, QByteArray());
    QVERIFY(f.port.requests().isEmpty());
    QCOMPARE(SeqNumber, 0x21);
}

// Cancel while the printer sends wait bytes every 0.5 s for a minute: the exchange ends
// within 100 ms of the cancel, as "no response", with no second attempt and no retry
// question. An answer already arriving is still taken; a printer that has said nothing
// yet gets the rest of the usual timeout, and no second attempt.
enum class Canceller { Script, Scope, ScopeWithoutWake };
Q_DECLARE_METATYPE(Canceller)

void ExchangeCancelTest::cancelDuringWait_data() {
    QTest::addColumn<Canceller>("canceller");
    QTest::addColumn<QList<TimedChunk>>("answer");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("endMs");  // at most this long after the cancel (test clock)
    const QByteArray frame = ResponseFrame(0x20, 0x4A, "OK");
    QList<TimedChunk> minute;
    for (int k = 0; k < 120; ++k) {
        minute << TimedChunk{500, QByteArray(1, char(0x16))};
    }
    minute << TimedChunk{500, frame};
    QList<TimedChunk> slowAnswer{{1190, frame.left(3)}};
    for (int k = 3; k < frame.size(); ++k) {
        slowAnswer << TimedChunk{20, frame.mid(k, 1)};  // each byte 20 ms after the last
    }
    QTest::newRow("script Cancel, wait bytes") << Canceller::Script << minute << false << 100;
    QTest::newRow("window's cancel, wait bytes") << Canceller::Scope << minute << false << 100;
    // Without the wake the wait goes on to the printer's next byte, and ends there.
    QTest::newRow("cancel without wake, wait bytes")
        << Canceller::ScopeWithoutWake << minute << false << 500;
    QTest::newRow("window's cancel, silent printer")
        << Canceller::Scope << QList<TimedChunk>{} << false << 820;
    QTest::newRow("window's cancel, answer arriving")
        << Canceller::Scope << slowAnswer << true << int(20 * frame.size());
}

void ExchangeCancelTest::cancelDuringWait() {
    QFETCH(Canceller, canceller);
    QFETCH(QList<TimedChunk>, answer);
    QFETCH(bool, answered);
    QFETCH(int, endMs);
    LinkFixture f;
    f.port.setResponder([&](const QByteArray&) { return answer; });
    bool windowCancel = false;
    ExchangeCancelScope scope([&] { return windowCancel; });
    std::int64_t cancelNs = 0;
    f.tk.schedule(1200, [&] {
        cancelNs = f.tk.monotonicNs();
        if (canceller == Canceller::Script) {
            RequestScriptCancel();
        } else {
            windowCancel = true;
            if (canceller == Canceller::Scope) {
                WakeExchange();
            }
        }
    });
    ExecFpCommand(0x4A, QByteArray());
    QVERIFY(cancelNs > 0);
    QVERIFY(f.tk.monotonicNs() - cancelNs <= std::int64_t(endMs + 1) * 1000000);
    QCOMPARE(ExchangeAnswered(), answered);
    QCOMPARE(f.port.requests().size(), 1);
    QVERIFY(f.tk.shown().empty());
    if (!answered) {
        QCOMPARE(ExchangeResult, 1);
        QVERIFY(ErrorFlags & ErrNoResponse);
        QCOMPARE(AttemptCount, 1);
    } else {
        QCOMPARE(QByteArray(ResponseData), QByteArray("OK"));
    }
}

QTEST_GUILESS_MAIN(ExchangeCancelTest)
#include "test_exchange_cancel.moc"
