// The main window offscreen: enabling rules, connect and disconnect, Clear, size limits,
// and the settings read when shown and written when closed.

#include "app/MenuRules.h"
#include "app/TestForm.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/LinkFixture.h"
#include "toolkit/PublishedPorts.h"
#include "toolkit/Version.h"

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
    void savedPortByName_data();
    void savedPortByName();
    void firstStartChoosesTheSimulatedPrinter();
    void portListKeepsTheSelectedDevice();
    void stableNamesShownBeside();
    void closeDuringRun_data();
    void closeDuringRun();
    void keyboard_data();
    void keyboard();
    void escapeCancelsARun();
    void longPortNamesElided();
    void cancelDuringWaitBytes_data();
    void cancelDuringWaitBytes();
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
    // (menu), Execute Script (button), Help, Clear, Connect, Save Log, Check Script.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("idle") << false << false << false << "10001010011110";
    QTest::newRow("loaded, disconnected") << false << false << true << "10001010011111";
    QTest::newRow("connected, no script") << true << false << false << "11111110011110";
    QTest::newRow("connected and loaded") << true << false << true << "11111111111111";
    QTest::newRow("running") << true << true << true << "01110100000000";
    QTest::newRow("running, disconnected") << false << true << true << "00000000000000";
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
    const bool actual[] = {form.TestM->isEnabled(),         form.CommandM->isEnabled(),
                           form.ReadFirmwareM->isEnabled(), form.ReadFMemM->isEnabled(),
                           form.JournalM->isEnabled(),      form.ReadKlenBinM->isEnabled(),
                           form.LoadScriptM->isEnabled(),   form.RepeatM->isEnabled(),
                           form.ExecuteBt->isEnabled(),     form.HelpM->isEnabled(),
                           form.ClearBt->isEnabled(),       form.ConnectBt->isEnabled(),
                           form.SaveLogM->isEnabled(),      form.CheckScriptM->isEnabled()};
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
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("Disc&onnect"));
    QCOMPARE(form.Shape1->fill(), QColor(0, 255, 0));
    QVERIFY(form.CommandM->isEnabled());
    QCOMPARE(form.PortLb->text(), QStringLiteral("/dev/ttyTEST, 115200 bit/s"));

    // A speed chosen while connected waits for the next connect.
    form.SpeedBox->setCurrentIndex(0);
    QVERIFY(OpenPort(1, "1200"));
    QCOMPARE(f.port.openedBaud, 115200);

    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(!Connected);
    QVERIFY(!f.port.isOpen());
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("C&onnect"));
    QCOMPARE(form.Shape1->fill(), QColor(0, 128, 0));
    QCOMPARE(form.PortLb->text(), QStringLiteral("Not connected"));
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
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("C&onnect"));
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
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("C&onnect"));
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

// The port is saved by its name beside its position; at start the name wins where the
// list has it, so that an adapter added or removed does not make the tool talk to another
// printer. Files with the position alone read as before.
void MainWindowTest::savedPortByName_data() {
    QTest::addColumn<QVariant>("position");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("stable");
    QTest::addColumn<int>("portIndex");
    const QVariant none;
    const QStringList three{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    QTest::newRow("name found at another position")
        << QVariant(1) << QVariant("/dev/ttyUSB1") << three << QStringList() << 2;
    QTest::newRow("name gone: the position")
        << QVariant(1) << QVariant("/dev/ttyUSB7") << three << QStringList() << 1;
    QTest::newRow("older file: the position alone")
        << QVariant(2) << none << three << QStringList() << 2;
    QTest::newRow("stable name finds the adapter under a new path")
        << QVariant(1) << QVariant("/dev/serial/by-id/usb-FTDI_A1") << three
        << QStringList{"", "/dev/serial/by-id/usb-FTDI_B2", "/dev/serial/by-id/usb-FTDI_A1"} << 2;
}

void MainWindowTest::savedPortByName() {
    QFETCH(QVariant, position);
    QFETCH(QVariant, name);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, stable);
    QFETCH(int, portIndex);
    {
        auto settings = OpenSettingsStore();
        settings->setValue("SerialPort", position);
        if (name.isValid()) {
            settings->setValue("SerialPortName", name);
        }
    }
    PortNames = ports;
    PortStableNames = stable;
    PortIndex = 0;
    auto fresh = OpenSettingsStore();
    ReadSettings(*fresh, DefaultSpeedIndex);
    QCOMPARE(PortIndex, portIndex);

    // Saving writes the position, as always, and the name: the stable one when there is one.
    SaveSettings(*fresh, portIndex, 3);
    auto saved = OpenSettingsStore();
    QCOMPARE(saved->value("SerialPort").toInt(), portIndex);
    QCOMPARE(saved->value("SerialPortName").toString(),
             stable.value(portIndex).isEmpty() ? ports.at(portIndex) : stable.at(portIndex));
    SaveSettings(*fresh, -1, 3);
    QVERIFY(!OpenSettingsStore()->contains("SerialPortName"));
    PortStableNames.clear();
}

// At the first start (no port saved) a simulated printer running now is chosen, not the
// first of the machine's ports; a saved choice stays the operator's.
void MainWindowTest::firstStartChoosesTheSimulatedPrinter() {
    QTemporaryDir devices;
    const QString folder = toolkit::PublishedPortsDir();
    QVERIFY(QDir().mkpath(folder));
    QFile device(devices.filePath(QStringLiteral("pty")));
    QVERIFY(device.open(QIODevice::WriteOnly));
    const QString published = folder + QStringLiteral("/fpsim-9");
    QVERIFY(QFile::link(device.fileName(), published));
    PortNames = {"/dev/ttyS0", "/dev/ttyUSB0", published};

    OpenSettingsStore()->clear();
    PortIndex = 0;
    ReadSettings(*OpenSettingsStore(), DefaultSpeedIndex);
    QCOMPARE(PortIndex, 2);

    OpenSettingsStore()->setValue("SerialPort", 1);
    PortIndex = 0;
    ReadSettings(*OpenSettingsStore(), DefaultSpeedIndex);
    QCOMPARE(PortIndex, 1);
    QFile::remove(published);
    OpenSettingsStore()->clear();
}

// The list read afresh (the drop-down opened) after a port has gone before the selected
// one: the selected device stays selected at its new place.
void MainWindowTest::portListKeepsTheSelectedDevice() {
    LinkFixture f;
    QTemporaryDir devices;
    const QString folder = toolkit::PublishedPortsDir();
    QVERIFY(QDir().mkpath(folder));
    auto publish = [&](const QString& name) {
        QFile device(devices.filePath(name));
        QVERIFY(device.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device.fileName(), folder + "/" + name));
    };
    publish("fpsim-1");
    publish("fpsim-2");
    TTestForm form;
    form.show();
    const int second = PortNames.indexOf(folder + "/fpsim-2");
    QVERIFY(second > 0);
    PortIndex = 0;  // the port chosen at start; the operator has picked another since
    form.PortNum->setCurrentIndex(second);
    QFile::remove(folder + "/fpsim-1");
    form.PortNumDropDown();
    QCOMPARE(PortNames.indexOf(folder + "/fpsim-2"), second - 1);
    QCOMPARE(form.PortNum->currentIndex(), second - 1);
    QCOMPARE(form.PortNum->currentText(), folder + "/fpsim-2");
    QFile::remove(folder + "/fpsim-2");
}

// A USB adapter's /dev/serial/by-id/ name, or else its description, shows beside its path.
void MainWindowTest::stableNamesShownBeside() {
    QTemporaryDir dir;
    QFile device(dir.filePath("ttyUSB9"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    QVERIFY(QDir().mkpath(dir.filePath("by-id")));
    const QString link = dir.filePath("by-id/usb-FTDI_FT232R_A1B2-if00-port0");
    QVERIFY(QFile::link(device.fileName(), link));
    const QHash<QString, QString> names = StableDeviceNames(dir.filePath("by-id"));
    QCOMPARE(names.value(QFileInfo(device.fileName()).canonicalFilePath()), link);

    PortNames = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    PortStableNames = {"", "", link};
    PortDescriptions = {"", "CP2102 USB to UART", "FT232R USB UART"};
    QCOMPARE(PortListText(0), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(PortListText(1), QStringLiteral("/dev/ttyUSB0  (CP2102 USB to UART)"));
    QCOMPARE(PortListText(2), QStringLiteral("/dev/ttyUSB1  (usb-FTDI_FT232R_A1B2-if00-port0)"));
    QCOMPARE(SavedPortName(1), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(SavedPortName(2), link);
    PortStableNames.clear();
    PortDescriptions.clear();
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

// Every menu has a mnemonic, and the keys reach their commands.
void MainWindowTest::keyboard_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("load") << "LoadScriptM" << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("save") << "SaveM" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("run") << "RepeatM" << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("help") << "HelpM" << QKeySequence(Qt::Key_F1);
    QTest::newRow("quit") << "QuitM" << QKeySequence(Qt::CTRL | Qt::Key_Q);
}

void MainWindowTest::keyboard() {
    QFETCH(QString, action);
    QFETCH(QKeySequence, keys);
    LinkFixture f;
    TTestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QHash<QString, QAction*> actions = {{"LoadScriptM", form.LoadScriptM},
                                              {"SaveM", form.SaveM},
                                              {"RepeatM", form.RepeatM},
                                              {"HelpM", form.HelpM},
                                              {"QuitM", form.QuitM}};
    QAction* target = actions.value(action);
    QCOMPARE(target->shortcut(), keys);
    for (QAction* menu : form.menuBar()->actions()) {
        if (menu->isVisible()) {
            QVERIFY2(menu->text().contains('&'), qPrintable(menu->text()));
        }
        for (QAction* item : menu->menu() ? menu->menu()->actions() : QList<QAction*>{}) {
            QVERIFY2(item->isSeparator() || item->text().contains('&'), qPrintable(item->text()));
        }
    }
    // The key press reaches the command: Help writes the syntax, Quit closes, and the
    // others are seen triggered (enabled for the test).
    target->setEnabled(true);
    QSignalSpy triggered(target, &QAction::triggered);
    QTest::keySequence(&form, keys);
    QCOMPARE(triggered.size(), 1);
    if (action == "QuitM") {
        QVERIFY(!form.isVisible());
    }
}

// Escape presses Cancel while a run has it enabled, and does nothing otherwise.
void MainWindowTest::escapeCancelsARun() {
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

// A long device name does not widen the window: the box and its list show it elided in
// the middle, whole in the tool tip.
void MainWindowTest::longPortNamesElided() {
    LinkFixture f;
    TTestForm form;
    form.show();
    const int narrowest = form.minimumSizeHint().width();
    const QString longName =
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZXYZ-if00-port0-and-more-words";
    form.PortNum->clear();
    form.PortNum->addItem(longName);
    form.PortNum->setCurrentIndex(0);
    QCOMPARE(form.minimumSizeHint().width(), narrowest);
    QCOMPARE(form.PortNum->toolTip(), longName);
    // The closed box elides it in the middle: the start and the distinguishing end stay.
    const QString shown = form.PortNum->displayedText();
    QVERIFY2(shown.contains(QChar(0x2026)) && shown.startsWith(QStringLiteral("/dev/")) &&
                 shown.endsWith(QStringLiteral("words")),
             qPrintable(shown));
}

// Cancel, or a close, while the printer sends a wait byte every 0.5 s for a minute: the
// exchange ends within about 100 ms as "no response" (its line red), without the retry
// question, and the run stops.
void MainWindowTest::cancelDuringWaitBytes_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close") << true;
}

void MainWindowTest::cancelDuringWaitBytes() {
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
