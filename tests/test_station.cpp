// The main window and the station over the simulated printer on a real pseudo-terminal,
// its port coming and going as printers are plugged in and out.

#include "app/TestForm.h"
#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "sim/Simulator.h"
#include "state/AppState.h"
#include "support/ScriptedToolkit.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A simulated printer that publishes its port (the stable name a station waits on), the
// window's serial device and a toolkit that answers message boxes from a queue.
struct PrinterBench {
    PrinterBench() : sim(Published()) {
        ResetLinkState();
        ResetAppState();
        toolkit::install(&tk);
        InstallPortDevice(&device);
    }
    ~PrinterBench() {
        ClosePort();
        InstallPortDevice(nullptr);
        toolkit::install(nullptr);
    }
    static fpsim::Options Published() {
        fpsim::Options options;
        options.publish = true;
        return options;
    }

    toolkit::ScriptedToolkit tk{toolkit::ScriptedToolkit::Clock::Real};
    fpsim::Simulator sim;
    SerialDevice device;
};

}  // namespace

class StationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(configDir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_.path());
    }
    void portComesBack_data();
    void portComesBack();

private:
    QTemporaryDir configDir_;
};

// A connected port that goes away is watched by its stable name: when the same device is
// back the window reconnects by itself or, when asked to, after a Yes; never during a run.
void StationTest::portComesBack_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("offered, Yes") << false << true << false;
    QTest::newRow("offered, No") << false << false << false;
    QTest::newRow("by itself") << true << false << false;
    QTest::newRow("by itself, once the run has ended") << true << false << true;
}

void StationTest::portComesBack() {
    QFETCH(bool, automatic);
    QFETCH(bool, yes);
    QFETCH(bool, duringRun);

    PrinterBench bench;
    QString error;
    QVERIFY2(bench.sim.start(&error), qPrintable(error));
    TTestForm form;
    form.show();
    form.AutoReconnectM->setChecked(automatic);
    form.FillPortList();
    const int index = FindPort(bench.sim.publishedPath());
    QVERIFY(index >= 0);
    form.PortNum->setCurrentIndex(index);
    form.ConnectBt->click();
    QVERIFY(Connected);
    QCOMPARE(form.connectedPortName(), bench.sim.publishedPath());

    QVERIFY(bench.sim.setPresent(false, &error));
    QTRY_VERIFY(!Connected);
    QCOMPARE(bench.tk.shown().size(), size_t(1));  // said once, as before
    if (duringRun) {
        ScriptRunning = true;
    }
    if (yes) {
        bench.tk.queueAnswer(toolkit::Answer::Yes);
    }
    QVERIFY(bench.sim.setPresent(true, &error));
    if (duringRun) {
        QTest::qWait(800);
        QVERIFY(!Connected);
        ScriptRunning = false;
    }
    if (automatic || yes) {
        QTRY_VERIFY(Connected);
        QCOMPARE(form.ConnectBt->text(), QStringLiteral("Disconnect"));
        // The device answers: it is the printer, not a stale handle.
        QCOMPARE(ExecFpCommand(74, QByteArray()), 0);
    } else {
        QTRY_COMPARE(bench.tk.shown().size(), size_t(2));
        QTest::qWait(400);
        QVERIFY(!Connected);
    }
    QCOMPARE(bench.tk.shown().size(), size_t(automatic ? 1 : 2));
    if (!automatic) {
        QVERIFY(bench.tk.shown().back().text.contains("is back"));
    }
}

QTEST_MAIN(StationTest)
#include "test_station.moc"
