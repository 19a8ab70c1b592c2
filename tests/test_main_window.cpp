// The main window offscreen: enabling rules, connect and disconnect, Clear, size limits,
// and the settings read when shown and written when closed.

#include "app/MenuRules.h"
#include "app/TestForm.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/LinkFixture.h"
#include "toolkit/Version.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void updateMenus_data();
    void updateMenus();
    void connectAndDisconnect();
    void connectFailureKeepsConnect();
    void connectWithoutSelectionRefused();
    void portLostDisconnects();
    void clearActsOnTheActivePage();
    void sizeAndResizeLimits();
    void settingsRoundTrip();
    void settingsRules_data();
    void settingsRules();
    void portList_data();
    void portList();
    void closeDuringRun_data();
    void closeDuringRun();
    void aboutBox();

private:
    QTemporaryDir configDir_;
};

void MainWindowTest::initTestCase() {
    QVERIFY(configDir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_.path());
}

void MainWindowTest::init() {
    OpenSettingsStore()->clear();
}

void MainWindowTest::updateMenus_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("loaded");
    // One digit per control, in this order: Commands, Execute Command, Read Firmware,
    // Read Fiscal Memory, Journal Support, Binary Read Journal, Load Script, Execute Script
    // (menu), Execute Script (button), Help, Clear, Connect, Save Log.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("idle") << false << false << false << "1000101001111";
    QTest::newRow("loaded, disconnected") << false << false << true << "1000101001111";
    QTest::newRow("connected, no script") << true << false << false << "1111111001111";
    QTest::newRow("connected and loaded") << true << false << true << "1111111111111";
    QTest::newRow("running") << true << true << true << "0111010000000";
    QTest::newRow("running, disconnected") << false << true << true << "0000000000000";
}

void MainWindowTest::updateMenus() {
    QFETCH(bool, connected);
    QFETCH(bool, running);
    QFETCH(bool, loaded);
    QFETCH(QString, enabled);
    LinkFixture f;
    TTestForm form;
    Connected = connected;
    ScriptRunning = running;
    ScriptLoaded = loaded;
    form.UpdateMenus();
    const bool actual[] = {
        form.TestM->isEnabled(),       form.CommandM->isEnabled(), form.ReadFirmwareM->isEnabled(),
        form.ReadFMemM->isEnabled(),   form.JournalM->isEnabled(), form.ReadKlenBinM->isEnabled(),
        form.LoadScriptM->isEnabled(), form.RepeatM->isEnabled(),  form.ExecuteBt->isEnabled(),
        form.HelpM->isEnabled(),       form.ClearBt->isEnabled(),  form.ConnectBt->isEnabled(),
        form.SaveLogM->isEnabled()};
    QString got;
    for (bool on : actual) {
        got += on ? '1' : '0';
    }
    QCOMPARE(got, enabled);
    QVERIFY(!form.SaveM->isEnabled());
    QVERIFY(!form.CancelBt->isEnabled());
}

void MainWindowTest::connectAndDisconnect() {
    LinkFixture f;
    f.port.close();
    TTestForm form;
    form.show();
    PortNames = {"/dev/ttyS0", "/dev/ttyTEST"};
    form.PortNum->clear();
    form.PortNum->addItems(PortNames);
    form.PortNum->setCurrentIndex(1);
    form.SpeedBox->setCurrentIndex(7);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(Connected);
    QCOMPARE(f.port.openedPath, QStringLiteral("/dev/ttyTEST"));
    QCOMPARE(f.port.openedBaud, 115200);
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("Disconnect"));
    QCOMPARE(form.Shape1->fill(), QColor(0, 255, 0));
    QVERIFY(form.CommandM->isEnabled());

    // A speed chosen while connected waits for the next connect.
    form.SpeedBox->setCurrentIndex(0);
    QVERIFY(OpenPort(1, "1200"));
    QCOMPARE(f.port.openedBaud, 115200);

    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(!Connected);
    QVERIFY(!f.port.isOpen());
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("Connect"));
    QCOMPARE(form.Shape1->fill(), QColor(0, 128, 0));
    QVERIFY(f.tk.shown().empty());

    // Commands that need the printer tell the operator when disconnected.
    form.CommandMClick();
    QCOMPARE(f.tk.shownTexts(), QStringList{"Serial port not open"});
}

void MainWindowTest::connectFailureKeepsConnect() {
    LinkFixture f;
    f.port.close();
    f.port.failOpen = true;
    TTestForm form;
    form.show();
    form.PortNum->setCurrentIndex(0);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(!Connected);
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("Connect"));
    QCOMPARE(f.tk.shownTexts(), QStringList{"Can't open serial port"});
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Error"));
}

void MainWindowTest::connectWithoutSelectionRefused() {
    LinkFixture f;
    f.port.close();
    TTestForm form;
    form.show();
    form.PortNum->setCurrentIndex(-1);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    form.PortNum->setCurrentIndex(0);
    form.SpeedBox->setCurrentIndex(-1);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(!Connected);
    QVERIFY(!f.port.isOpen());
    QCOMPARE(f.tk.shown().size(), size_t(2));
    QVERIFY(f.tk.shown()[0].text.contains("No serial port selected"));
    QVERIFY(f.tk.shown()[1].text.contains("No line speed selected"));
}

// A port device that can vanish, as an adapter pulled out does.
class VanishingPort : public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    void vanish() {
        close();
        reportLost("Input/output error");
    }
};

void MainWindowTest::portLostDisconnects() {
    LinkFixture f;
    VanishingPort port(f.tk);
    InstallPortDevice(&port);
    TTestForm form;
    form.show();
    form.PortNum->setCurrentIndex(0);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(Connected);
    port.vanish();
    QVERIFY(!Connected);
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("Connect"));
    QCOMPARE(f.tk.shown().size(), size_t(1));
    QVERIFY(f.tk.shown().front().text.contains("Input/output error"));
    QVERIFY(!CancelRequested);

    // Lost during a script run: the run is stopped rather than failing line after line.
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    ScriptRunning = true;
    port.vanish();
    QVERIFY(CancelRequested);
    QVERIFY(f.tk.shown().back().text.contains("The script is stopped."));
    ScriptRunning = false;
    InstallPortDevice(&f.port);
}

void MainWindowTest::clearActsOnTheActivePage() {
    LinkFixture f;
    TTestForm form;
    form.show();
    form.ScrMemo->setPlainText("45,abc");
    form.FPData->setPlainText("-> 45,\"abc\"");
    form.MemoPages->setCurrentIndex(0);
    QTest::mouseClick(form.ClearBt, Qt::LeftButton);
    QVERIFY(form.ScrMemo->toPlainText().isEmpty());
    QCOMPARE(form.FPData->toPlainText(), QStringLiteral("-> 45,\"abc\""));
    form.ScrMemo->setPlainText("45,abc");
    form.MemoPages->setCurrentIndex(1);
    QTest::mouseClick(form.ClearBt, Qt::LeftButton);
    QVERIFY(form.FPData->toPlainText().isEmpty());
    QCOMPARE(form.ScrMemo->toPlainText(), QStringLiteral("45,abc"));
}

void MainWindowTest::sizeAndResizeLimits() {
    QCOMPARE(InitialWindowSize(QSize(1280, 1024)), QSize(1120, 896));
    QVERIFY(!CanResize(697, 713, 500));
    QVERIFY(CanResize(697, 714, 500));
    QVERIFY(!CanResize(697, 900, 319));
    QVERIFY(CanResize(697, 900, 320));

    LinkFixture f;
    TTestForm form;
    form.show();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // 7/8 of the screen, unless the offscreen screen is too small for the controls.
    const QSize initial = InitialWindowSize(screen);
    QCOMPARE(form.height(), qMax(initial.height(), form.minimumHeight()));
    QCOMPARE(form.width(), qMax(initial.width(), form.minimumWidth()));
    QCOMPARE(form.windowTitle(), QStringLiteral("REZ VARIVU test QT-410        "));
    QCOMPARE(form.minimumHeight(), 320);
    const int clearRight = form.ClearBt->mapTo(&form, QPoint(0, 0)).x() + form.ClearBt->width();
    QCOMPARE(form.minimumWidth(), clearRight + 17);
}

void MainWindowTest::settingsRoundTrip() {
    LinkFixture f;
    {
        TTestForm form;
        form.show();
        QCOMPARE(form.SpeedBox->currentText(), QStringLiteral("9600"));
        form.SpeedBox->setCurrentIndex(5);
        form.PortNum->setCurrentIndex(-1);
        form.close();
    }
    auto settings = OpenSettingsStore();
    QCOMPARE(settings->value("SerialPort").toInt(), -1);
    QCOMPARE(settings->value("Bauds").toInt(), 5);
    TTestForm form;
    form.show();
    QCOMPARE(form.SpeedBox->currentText(), QStringLiteral("38400"));
    QCOMPARE(form.PortNum->currentIndex(), -1);
}

void MainWindowTest::settingsRules_data() {
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QVariant>("bauds");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<int>("speedIndex");
    const QVariant missing;
    // Three ports present; the defaults are the first port and 9600 (index 3).
    QTest::newRow("both saved") << QVariant(2) << QVariant(7) << 2 << 7;
    QTest::newRow("port past the end") << QVariant(5) << QVariant(1) << 0 << 1;
    QTest::newRow("bauds of 8 keeps 9600") << QVariant(1) << QVariant(8) << 1 << 3;
    QTest::newRow("negative port and bauds") << QVariant(-1) << QVariant(-1) << -1 << -1;
    QTest::newRow("bauds missing") << QVariant(2) << missing << 2 << 3;
    QTest::newRow("port missing stops the reading") << missing << QVariant(1) << 0 << 3;
    QTest::newRow("port of the wrong type") << QVariant("COM2") << QVariant(1) << 0 << 3;
    QTest::newRow("bauds of the wrong type") << QVariant(2) << QVariant("fast") << 2 << 3;
}

void MainWindowTest::settingsRules() {
    QFETCH(QVariant, port);
    QFETCH(QVariant, bauds);
    QFETCH(int, portIndex);
    QFETCH(int, speedIndex);
    auto settings = OpenSettingsStore();
    if (port.isValid()) {
        settings->setValue("SerialPort", port);
    }
    if (bauds.isValid()) {
        settings->setValue("Bauds", bauds);
    }
    settings->sync();
    // Read back through a fresh store, as the application does at start.
    auto fresh = OpenSettingsStore();
    PortNames = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"};
    PortIndex = 0;
    QCOMPARE(ReadSettings(*fresh, DefaultSpeedIndex), speedIndex);
    QCOMPARE(PortIndex, portIndex);
}

void MainWindowTest::portList_data() {
    QTest::addColumn<QStringList>("machine");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("expected");
    QStringList fallback;
    for (int k = 0; k <= 15; ++k) {
        fallback << QString("/dev/ttyS%1").arg(k);
    }
    QTest::newRow("none: ttyS0 to ttyS15") << QStringList{} << QStringList{} << fallback;
    QTest::newRow("sorted by device name, simulators last")
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS4", "/dev/ttyS1"}
        << QStringList{"/run/user/1000/fpsim/fpsim-77"}
        << QStringList{"/dev/ttyS1", "/dev/ttyS4", "/dev/ttyUSB0", "/run/user/1000/fpsim/fpsim-77"};
    QTest::newRow("only a simulator") << QStringList{} << QStringList{"/tmp/fpsim-0/fpsim-5"}
                                      << QStringList{"/tmp/fpsim-0/fpsim-5"};
}

void MainWindowTest::portList() {
    QFETCH(QStringList, machine);
    QFETCH(QStringList, published);
    QFETCH(QStringList, expected);
    QCOMPARE(BuildPortList(machine, published), expected);
}

// Closing the window during a run stops the run as Cancel does; the window closes, and
// writes its settings, only once the run has stopped. Nothing is sent after the close
// beyond the exchange under way.
void MainWindowTest::closeDuringRun_data() {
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

void MainWindowTest::closeDuringRun() {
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

// The About box names the version, opens without holding up the caller (a run goes on
// meanwhile), opens once however often it is asked for, and leaves the caption alone.
void MainWindowTest::aboutBox() {
    LinkFixture f;
    TTestForm form;
    form.show();
    const QString caption = form.windowTitle();
    ScriptRunning = true;
    form.UpdateMenus();
    QVERIFY(form.AboutM->isEnabled());
    form.AboutM->trigger();
    form.AboutM->trigger();
    ScriptRunning = false;
    const QList<QMessageBox*> boxes = form.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first()->isVisible());
    QVERIFY(boxes.first()->text().startsWith(
        QStringLiteral("Tarvik %1\n").arg(QLatin1String(toolkit::VersionText()))));
    QCOMPARE(form.windowTitle(), caption);
    boxes.first()->accept();
    QTRY_VERIFY(form.findChildren<QMessageBox*>().isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
