// The main window's settings, offscreen: read when shown and written when closed, the
// rules for values out of range, the port saved by its name, and the first start.

#include "app/TestForm.h"
#include "link/SerialPort.h"
#include "support/LinkFixture.h"
#include "support/SettingsSandbox.h"
#include "toolkit/PublishedPorts.h"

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

class MainWindowSettingsTest : public QObject, protected SettingsSandbox {
    Q_OBJECT

private slots:
    void initTestCase() { setUpSettings(); }
    void init() { clearSettings(); }

    void settingsRoundTrip();
    void settingsRules_data();
    void settingsRules();
    void savedPortByName_data();
    void savedPortByName();
    void firstStartChoosesTheSimulatedPrinter();
};

void MainWindowSettingsTest::settingsRoundTrip() {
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

void MainWindowSettingsTest::settingsRules_data() {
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

void MainWindowSettingsTest::settingsRules() {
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

// The port is saved by its name beside its position; at start the name wins where the
// list has it, so that an adapter added or removed does not make the tool talk to another
// printer. Files with the position alone read as before.
void MainWindowSettingsTest::savedPortByName_data() {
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

void MainWindowSettingsTest::savedPortByName() {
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
void MainWindowSettingsTest::firstStartChoosesTheSimulatedPrinter() {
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

QTEST_MAIN(MainWindowSettingsTest)
#include "test_main_window_settings.moc"
