// The main window's port list, offscreen: the ports listed, the selected device kept when
// the list is read afresh, stable names shown beside, and long names elided.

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

class MainWindowPortsTest : public QObject, protected SettingsSandbox {
    Q_OBJECT

private slots:
    void initTestCase() { setUpSettings(); }
    void init() { clearSettings(); }

    void portList_data();
    void portList();
    void portListKeepsTheSelectedDevice();
    void stableNamesShownBeside();
    void longPortNamesElided();
};

void MainWindowPortsTest::portList_data() {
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

void MainWindowPortsTest::portList() {
    QFETCH(QStringList, machine);
    QFETCH(QStringList, published);
    QFETCH(QStringList, expected);
    QCOMPARE(BuildPortList(machine, published), expected);
}

// The list read afresh (the drop-down opened) after a port has gone before the selected
// one: the selected device stays selected at its new place.
void MainWindowPortsTest::portListKeepsTheSelectedDevice() {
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
void MainWindowPortsTest::stableNamesShownBeside() {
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

// A long device name does not widen the window: the box and its list show it elided in
// the middle, whole in the tool tip.
void MainWindowPortsTest::longPortNamesElided() {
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

QTEST_MAIN(MainWindowPortsTest)
#include "test_main_window_ports.moc"
