// The main window with a script's limits file: its read-only page, the measurement lines
// of a run in their colours, and limits that no longer fit the edited script.

#include "app/TestForm.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/RecordingSink.h"
#include "support/SimLink.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct SimFixture : SimLink {
    SimFixture() { Connected = open(); }
};

const QByteArray kLimits =
    "# three voltages\r\n2:45 a field 1 in 4.5..5.5\r\n3:45 b field 1 in 4.5..5.5 margin 0.1\r\n"
    "4:45 c field 1 in 0..5\r\n";

}  // namespace

class LimitsWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void runShowsMeasurementsInTheirColours() {
        SimFixture f;
        QVERIFY(Connected);
        TTestForm form;
        form.show();
        QVERIFY(WriteAll(path("volts.inp"), "@demo\r\n45,5.02\r\n45,4.55\r\n45,9\r\n"));
        QVERIFY(WriteAll(path("volts.limits"), kLimits));
        QVERIFY(form.LoadScriptFile(path("volts.inp")));
        const int page = form.MemoPages->indexOf(form.LimitsPg);
        QVERIFY(form.MemoPages->isTabVisible(page));
        QVERIFY(form.LimitsMemo->isReadOnly());
        QCOMPARE(form.LimitsMemo->toPlainText().toLatin1(),
                 QByteArray(kLimits).replace("\r\n", "\n"));

        RecordingSink log;
        ScriptLoaded = true;
        form.UpdateMenus();
        form.ExecuteBt->click();
        QCOMPARE(log.colourOf("a = 5.02  [4.5..5.5]  PASS"), LogGreen);
        QCOMPARE(log.colourOf("b = 4.55  [4.5..5.5]  MARGINAL"), LogPurple);
        QCOMPARE(log.colourOf("c = 9  [0..5]  FAIL"), LogRed);
        QCOMPARE(f.sim.requestCount(), 3);
        // Again into the window's own log: the failed measurement fails the run's verdict,
        // and it is no line that was not run.
        InstallLogSink(form.FPData);
        form.ExecuteBt->click();
        QVERIFY2(form.VerdictLb->text().startsWith(QStringLiteral("FAIL: 3 commands, 1 "
                                                                  "measurement failed")),
                 qPrintable(form.VerdictLb->text()));

        // The Clear button on the limits page leaves the script and its limits alone.
        form.MemoPages->setCurrentIndex(page);
        form.ClearBt->click();
        QVERIFY(!form.ScrMemo->toPlainText().isEmpty());
        QVERIFY(form.MemoPages->isTabVisible(page));
    }

    // An edit that moves the lines: the check says which limit no longer fits, and a run
    // does not start.
    void limitsThatNoLongerFitStopTheRun() {
        SimFixture f;
        QVERIFY(Connected);
        TTestForm form;
        form.show();
        QVERIFY(WriteAll(path("moved.inp"), "@demo\r\n45,5.02\r\n45,4.55\r\n45,9\r\n"));
        QVERIFY(WriteAll(path("moved.limits"), kLimits));
        QVERIFY(form.LoadScriptFile(path("moved.inp")));
        ScriptLoaded = true;
        form.UpdateMenus();
        form.ScrMemo->moveCursor(QTextCursor::Start);
        form.ScrMemo->textCursor().insertText(QStringLiteral("@more\n"));

        RecordingSink log;
        form.CheckScriptM->trigger();
        QVERIFY(log.texts().contains("Limits line 2: script line 2 is no command: @demo"));
        QCOMPARE(log.colourOf("Limits line 2:"), LogRed);
        QCOMPARE(log.colourOf("Limits check: 1 error"), LogRed);

        log.clear();
        form.ExecuteBt->click();
        QCOMPARE(log.colourOf("Script not run: its limits do not fit it"), LogRed);
        QCOMPARE(f.sim.requestCount(), 0);
    }

    // Without a limits file nothing changes: no page, no limits line in the check.
    void withoutLimitsNoPageAndNoLines() {
        SimFixture f;
        TTestForm form;
        form.show();
        QVERIFY(WriteAll(path("plain.inp"), "45,a\r\n"));
        QVERIFY(form.LoadScriptFile(path("plain.inp")));
        QVERIFY(!form.MemoPages->isTabVisible(form.MemoPages->indexOf(form.LimitsPg)));
        ScriptLoaded = true;
        form.UpdateMenus();
        RecordingSink log;
        form.CheckScriptM->trigger();
        for (const QByteArray& line : log.texts()) {
            QVERIFY2(!line.startsWith("Limits"), line.constData());
        }
    }
};

QTEST_MAIN(LimitsWindowTest)
#include "test_limits_window.moc"
