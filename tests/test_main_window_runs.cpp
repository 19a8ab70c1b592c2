// Runs in the main window, offscreen: a close during a run, Escape as Cancel, and Cancel
// or a close while the printer sends wait bytes.

#include "app/TestForm.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/LinkFixture.h"
#include "support/SettingsSandbox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

class MainWindowRunsTest : public QObject, protected SettingsSandbox {
    Q_OBJECT

private slots:
    void initTestCase() { setUpSettings(); }
    void init() { clearSettings(); }

    void closeDuringRun_data();
    void closeDuringRun();
    void escapeCancelsARun();
    void cancelDuringWaitBytes_data();
    void cancelDuringWaitBytes();
};

// Closing the window during a run stops the run as Cancel does; the window closes, and
// writes its settings, only once the run has stopped. Nothing is sent after the close
// beyond the exchange under way.
void MainWindowRunsTest::closeDuringRun_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("answering");  // the printer answers
    QTest::addColumn<QByteArray>(
        "closeAfter");              // the close comes at the first wait after this line
    QTest::addColumn<int>("sent");  // requests on the wire in all
    QTest::addColumn<QByteArrayList>("log");
    QTest::newRow("long wait") << "45\n#60000\n46" << true << QByteArray("## Wait") << 1
                               << QByteArrayList{"-> 45,\"\"", "<- [80,80,80,80,80,80](0,0),\"\"",
                                                 "## Wait 60 seconds ...", "Script cancelled !!!"};
    // The printer does not answer: the first attempt is the exchange under way; no second
    // attempt follows, and a Yes to the retry question sends nothing more.
    QTest::newRow("printer does not answer")
        << "45\n46" << false << QByteArray("-> 45") << 1
        << QByteArrayList{"-> 45,\"\"", "<- [00,00,00,00,00,00](1,0),\"\"", "Script cancelled !!!"};
}

void MainWindowRunsTest::closeDuringRun() {
    QFETCH(QString, script);
    QFETCH(bool, answering);
    QFETCH(QByteArray, closeAfter);
    QFETCH(int, sent);
    QFETCH(QByteArrayList, log);

    class Sink : public LogSink {
    public:
        Sink() { InstallLogSink(this); }
        ~Sink() override { UninstallLogSink(this); }
        void appendLine(const QByteArray& line, LogColour) override { lines << line.chopped(2); }
        QByteArrayList lines;
    };

    LinkFixture f;
    if (answering) {
        f.port.setResponder(LinkFixture::Answering());
    }
    f.tk.queueAnswer(toolkit::Answer::Yes);  // to the retry question, if it comes
    TTestForm form;
    form.show();
    Sink sink;  // after the window has cleared its log
    Connected = true;
    form.SpeedBox->setCurrentIndex(5);
    form.ScrMemo->setPlainText(script);
    form.UpdateMenus();

    bool closed = false;
    bool openAfterClose = false;
    bool settingsWrittenEarly = true;
    f.tk.setOnWait([&] {
        if (!closed && !sink.lines.isEmpty() && sink.lines.last().startsWith(closeAfter)) {
            closed = true;
            form.close();
            openAfterClose = form.isVisible();
            settingsWrittenEarly = OpenSettingsStore()->contains("Bauds");
        }
    });
    form.ExecuteBt->click();

    QVERIFY(closed);
    QVERIFY(openAfterClose);
    QVERIFY(!settingsWrittenEarly);
    QCOMPARE(f.port.requests().size(), sent);
    QVERIFY(!sink.lines.isEmpty());
    QVERIFY(sink.lines.takeLast().startsWith("Script execution time "));
    QCOMPARE(sink.lines, log);
    QVERIFY(!ScriptRunning);
    QVERIFY(!CancelRequested);
    QVERIFY(!form.isVisible());
    QCOMPARE(OpenSettingsStore()->value("Bauds").toInt(), 5);
}

// Escape presses Cancel while a run has it enabled, and does nothing otherwise.
void MainWindowRunsTest::escapeCancelsARun() {
    LinkFixture f;
    f.port.setResponder(LinkFixture::Answering());
    TTestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!CancelRequested);
    QVERIFY(form.isVisible());

    Connected = true;
    form.ScrMemo->setPlainText("45\n#5000\n46");
    form.UpdateMenus();
    bool pressed = false;
    f.tk.setOnWait([&] {
        if (!pressed) {
            pressed = true;
            QTest::keyClick(&form, Qt::Key_Escape);
        }
    });
    form.ExecuteBt->click();
    QVERIFY(pressed);
    QCOMPARE(f.port.requests().size(), 1);
    QCOMPARE(form.FPData->lineText(form.FPData->lineCount() - 3),
             QStringLiteral("Script cancelled !!!"));
    QVERIFY(form.isVisible());
}

// Cancel, or a close, while the printer sends a wait byte every 0.5 s for a minute: the
// exchange ends within about 100 ms as "no response" (its line red), without the retry
// question, and the run stops.
void MainWindowRunsTest::cancelDuringWaitBytes_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close") << true;
}

void MainWindowRunsTest::cancelDuringWaitBytes() {
    QFETCH(bool, close);
    struct Line {
        QByteArray text;
        LogColour colour;
        std::int64_t atNs;
    };
    class Sink : public LogSink {
    public:
        explicit Sink(toolkit::ScriptedToolkit& tk) : tk_(tk) { InstallLogSink(this); }
        ~Sink() override { UninstallLogSink(this); }
        void appendLine(const QByteArray& line, LogColour colour) override {
            lines.append({line.chopped(2), colour, tk_.monotonicNs()});
        }
        QList<Line> lines;

    private:
        toolkit::ScriptedToolkit& tk_;
    };

    LinkFixture f;
    f.port.setResponder([](const QByteArray& request) {
        Answer answer;
        for (int k = 0; k < 120; ++k) {
            answer << TimedChunk{500, QByteArray(1, char(0x16))};
        }
        answer << TimedChunk{500, ResponseFrame(RequestSeq(request), RequestCmd(request), "")};
        return answer;
    });
    TTestForm form;
    form.show();
    Sink sink(f.tk);
    Connected = true;
    form.ScrMemo->setPlainText("45\n46");
    form.UpdateMenus();
    std::int64_t cancelNs = 0;
    f.tk.schedule(1200, [&] {
        cancelNs = f.tk.monotonicNs();
        if (close) {
            form.close();
        } else {
            QTest::mouseClick(form.CancelBt, Qt::LeftButton);
        }
    });
    form.ExecuteBt->click();

    QVERIFY(cancelNs > 0);
    QCOMPARE(f.port.requests().size(), 1);
    QVERIFY(f.tk.shown().empty());
    QVERIFY(sink.lines.size() >= 3);
    QCOMPARE(sink.lines[0].text, QByteArray("-> 45,\"\""));
    QCOMPARE(sink.lines[1].text, QByteArray("<- [00,00,00,00,00,00](1,2),\"\""));
    QCOMPARE(sink.lines[1].colour, LogRed);
    QVERIFY(sink.lines[1].atNs - cancelNs <= 101 * 1000000LL);
    QCOMPARE(sink.lines[2].text, QByteArray("Script cancelled !!!"));
    QVERIFY(!ScriptRunning);
    QCOMPARE(form.isVisible(), !close);
}

QTEST_MAIN(MainWindowRunsTest)
#include "test_main_window_runs.moc"
