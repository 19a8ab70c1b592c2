// The verdict of a script run in the main window: counted by the runner's rule from the
// run's own exchanges, shown beside the log and in the status bar without a line of its
// own in the log, and the way to the first failure.

#include "app/RunVerdict.h"
#include "app/TestForm.h"
#include "app/VerdictPanel.h"
#include "state/AppState.h"
#include "support/LinkFixture.h"
#include "support/SettingsSandbox.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Command 48 gets the printer's common error (a red line), 50 the "Syntax error" bit (a
// green line that the alarm mask fails), 51 no answer at all, 52 no answer until it is
// sent a third time; every other command an answer without error.
Answer Printer(const QByteArray& request, int* sends52) {
    const std::uint8_t cmd = RequestCmd(request);
    QByteArray status(6, char(0x80));
    if (cmd == 51 || (cmd == 52 && ++*sends52 <= 2)) {
        return {};
    }
    if (cmd == 48) {
        status[0] = char(0xA0);
    } else if (cmd == 50) {
        status[0] = char(0x81);
    }
    return {TimedChunk{1, ResponseFrame(RequestSeq(request), cmd, "", status)}};
}

}  // namespace

class RunVerdictTest : public QObject, private SettingsSandbox {
    Q_OBJECT

private slots:
    void initTestCase() { setUpSettings(); }
    void verdictOfARun_data();
    void verdictOfARun();
    void cancelledAndFirstFailure();
};

void RunVerdictTest::verdictOfARun_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("retryYes");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("firstFailure");

    QTest::newRow("every command passes") << "45,a\n#10\n46,b" << false << "PASS"
                                          << "2 commands"
                                          << "";
    QTest::newRow("common error: a red answer") << "45\n48,x\n48,y" << false << "FAIL"
                                                << "3 commands, 2 failed"
                                                << "<- [A0,80,80,80,80,80](0,0),\"\"";
    QTest::newRow("Syntax error: a green answer the mask fails")
        << "50,q\n45" << false << "FAIL"
        << "2 commands, 1 failed"
        << "<- [81,80,80,80,80,80](0,0),\"\"";
    QTest::newRow("no answer") << "45\n51" << false << "FAIL"
                               << "2 commands, 1 failed"
                               << "<- [00,00,00,00,00,00](2,0),\"\"";
    QTest::newRow("a line that cannot run") << "45\n46," + QString(230, 'x') << false << "FAIL"
                                            << "1 command, 1 line not run"
                                            << "!! Data too long";
    QTest::newRow("sent again after Yes and answered: one command, passed")
        << "52\n45" << true << "PASS"
        << "2 commands"
        << "";
}

void RunVerdictTest::verdictOfARun() {
    QFETCH(QString, script);
    QFETCH(bool, retryYes);
    QFETCH(QString, word);
    QFETCH(QString, detail);
    QFETCH(QString, firstFailure);

    LinkFixture f;
    int sends52 = 0;
    f.port.setResponder([&](const QByteArray& request) { return Printer(request, &sends52); });
    if (retryYes) {
        f.tk.queueAnswer(toolkit::Answer::Yes);
    }
    TTestForm form;
    form.show();
    QVERIFY(!form.VerdictPn->isVisible());
    Connected = true;
    form.ScrMemo->setPlainText(script);
    form.UpdateMenus();
    form.ExecuteBt->click();

    const RunVerdict& verdict = form.lastVerdict();
    QCOMPARE(VerdictWord(verdict), word);
    QCOMPARE(VerdictDetail(verdict), detail);
    QVERIFY(form.VerdictPn->isVisible());
    QCOMPARE(form.VerdictPn->banner()->word(), word);
    QVERIFY(form.VerdictPn->banner()->text().size() > word.size());  // a symbol as well
    QVERIFY(form.VerdictPn->banner()->accessibleName().startsWith("Verdict: " + word));
    QCOMPARE(form.VerdictLb->text(), word + ": " + detail);
    // Nothing of the verdict in the log: it ends with the run's time as always.
    const int lines = form.FPData->lineCount();
    QVERIFY(form.FPData->lineText(lines - 2).startsWith("Script execution time "));
    QCOMPARE(form.FPData->lineText(lines - 1), QString());

    QCOMPARE(form.VerdictPn->firstFailureButton()->isEnabled(), !firstFailure.isEmpty());
    QCOMPARE(form.FirstFailureM->isEnabled(), !firstFailure.isEmpty());
    if (firstFailure.isEmpty()) {
        QCOMPARE(verdict.firstFailureLine, -1);
        return;
    }
    QVERIFY(form.FPData->lineText(verdict.firstFailureLine).startsWith(firstFailure));
}

// A cancelled run says so; the first failure is found by a key, and not once the log that
// held it was cleared.
void RunVerdictTest::cancelledAndFirstFailure() {
    LinkFixture f;
    int sends52 = 0;
    f.port.setResponder([&](const QByteArray& request) { return Printer(request, &sends52); });
    TTestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Connected = true;
    form.ScrMemo->setPlainText("45\n48,first\n46\n48,second\n#5000\n47");
    form.UpdateMenus();
    bool pressed = false;
    f.tk.setOnWait([&] {
        if (!pressed) {
            pressed = true;
            form.CancelBt->click();
        }
    });
    form.ExecuteBt->click();
    QVERIFY(pressed);
    QCOMPARE(VerdictWord(form.lastVerdict()), QStringLiteral("CANCELLED"));
    QCOMPARE(VerdictDetail(form.lastVerdict()),
             QStringLiteral("4 commands, 2 failed, stopped by the operator"));
    QCOMPARE(form.VerdictPn->banner()->look(), VerdictBanner::Look::Cancelled);

    // F8 shows the first failed command's answer, selected, on the results page.
    form.MemoPages->setCurrentIndex(0);
    form.FPData->moveCursor(QTextCursor::End);
    QTest::keyClick(&form, Qt::Key_F8);
    QCOMPARE(form.MemoPages->currentIndex(), 1);
    const int first = form.lastVerdict().firstFailureLine;
    QCOMPARE(form.FPData->lineText(first - 1), QStringLiteral("-> 48,\"first\""));
    QCOMPARE(form.FPData->textCursor().selectedText(), form.FPData->lineText(first));

    QTest::mouseClick(form.ClearBt, Qt::LeftButton);
    QVERIFY(!form.VerdictPn->firstFailureButton()->isEnabled());
    QVERIFY(!form.GoToFirstFailure());
}

QTEST_MAIN(RunVerdictTest)
#include "test_run_verdict.moc"
