// The main window and the station over the simulated printer on a real pseudo-terminal,
// its port coming and going as printers are plugged in and out.

#include "app/Station.h"
#include "app/StationForm.h"
#include "app/TestForm.h"
#include "app/VerdictPanel.h"
#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "records/StationRecord.h"
#include "sim/Simulator.h"
#include "state/AppState.h"
#include "support/ScriptedToolkit.h"
#include "support/SimLink.h"
#include "support/When.h"
#include "toolkit/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A simulated printer that publishes its port (the stable name a station waits on), the
// window's serial device and a toolkit that answers message boxes from a queue.
struct PrinterBench {
    PrinterBench() : sim(PublishedSimulator()) {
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
    toolkit::ScriptedToolkit tk{toolkit::ScriptedToolkit::Clock::Real};
    fpsim::Simulator sim;
    SerialDevice device;
};

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class StationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(configDir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_.path());
    }
    void init() {
        OpenSettingsStore()->clear();
        // The runs of the station are recorded in the default results database: each test
        // starts from none.
        QDir(QFileInfo(records::DefaultResultsPath()).absolutePath()).removeRecursively();
    }
    void portComesBack_data();
    void portComesBack();
    void machine_data();
    void machine();
    void dayCounts();
    void fivePrinters();
    void unitFromThePrinter_data();
    void unitFromThePrinter();
    void refusesAScriptItCannotWrite();
    void keepNumbersInTheFile();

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
        QCOMPARE(form.ConnectBt->text().remove(QLatin1Char('&')), QStringLiteral("Disconnect"));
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

// The station's course: a printer checked, started by itself or on Enter, with its
// identity typed or read from the printer, the verdict kept until the next one starts.
void StationTest::machine_data() {
    QTest::addColumn<bool>("byItself");
    QTest::addColumn<bool>("fromPrinter");
    QTest::addColumn<QString>("steps");  // p present, r ready, n not ready, u unit, e Enter
    QTest::addColumn<bool>("starts");
    QTest::newRow("by itself, identity from the printer") << true << true << "pr" << true;
    QTest::newRow("by itself, no identity yet") << true << false << "pr" << false;
    QTest::newRow("by itself, scanned before the printer came") << true << false << "upr" << true;
    QTest::newRow("by itself, scanned after") << true << false << "pru" << true;
    QTest::newRow("on Enter, waits for it") << false << true << "pr" << false;
    QTest::newRow("on Enter") << false << true << "pre" << true;
    QTest::newRow("not ready: waits again") << true << true << "pn" << false;
    QTest::newRow("not ready, then ready") << true << true << "pnpr" << true;
}

void StationTest::machine() {
    QFETCH(bool, byItself);
    QFETCH(bool, fromPrinter);
    QFETCH(QString, steps);
    QFETCH(bool, starts);
    StationMachine m;
    m.setStartByItself(byItself);
    m.setUnitFromPrinter(fromPrinter);
    QCOMPARE(m.bannerWord(), QStringLiteral("WAITING FOR PRINTER"));
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
            case 'p':
                m.printerPresent();
                break;
            case 'r':
                m.printerChecked(true);
                break;
            case 'n':
                m.printerChecked(false);
                break;
            case 'u':
                m.unitEntered(QStringLiteral(" SN-7 "));
                break;
            case 'e':
                m.enterPressed();
                break;
        }
    }
    QCOMPARE(m.shouldStart(), starts);
    if (!starts) {
        return;
    }
    m.runStarted();
    QCOMPARE(m.bannerWord(), QStringLiteral("RUNNING"));
    m.printerGone();  // a run under way ends on its own
    QCOMPARE(m.phase(), StationMachine::Phase::Running);
    RunVerdict failed;
    failed.ended = true;
    failed.failedCommands = 1;
    m.runEnded(failed);
    QCOMPARE(m.bannerWord(), QStringLiteral("FAIL"));
    QVERIFY(m.unit().isEmpty());
    // The verdict stays while the printer goes and until the next one starts.
    m.printerGone();
    m.printerPresent();
    m.printerChecked(true);
    QCOMPARE(m.bannerWord(), QStringLiteral("FAIL"));
    QVERIFY(!m.shouldStart() || fromPrinter);
}

// The day's counts: first-pass yield counts units, a unit tested again after a failure is
// not a first pass; a new day starts the counts afresh.
void StationTest::dayCounts() {
    StationDay day;
    QCOMPARE(day.countsText(), QStringLiteral("Tested 0, passed 0, failed 0"));
    const QDateTime morning(QDate(2026, 12, 13), QTime(8, 0));
    auto record = [&](int minutes, const QString& unit, bool passed) {
        StationRecord r;
        r.time = morning.addSecs(60 * minutes);
        r.unit = unit;
        r.passed = passed;
        r.verdict = passed ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        day.add(r);
    };
    record(0, "A", true);
    record(2, "B", false);
    record(4, "B", true);  // retested: passes, but not at the first pass
    record(6, "", true);
    QCOMPARE(day.tested(), 4);
    QCOMPARE(day.passed(), 3);
    QCOMPARE(day.failed(), 1);
    QCOMPARE(day.countsText(),
             QStringLiteral("Tested 4, passed 3, failed 1, first-pass yield 66.7%"));
    QCOMPARE(day.last().front().unit, QString());
    record(24 * 60, "C", true);
    QCOMPARE(day.countsText(),
             QStringLiteral("Tested 1, passed 1, failed 0, first-pass yield 100.0%"));
    QCOMPARE(int(day.last().size()), 5);
}

// Five printers through the station, one of them failing (its printer sets the common
// error on command 48), then a printer pulled in the middle of its run and one more: every
// printer has its verdict in the list, the verdict stays until the next printer starts,
// and each printer got its own number, kept in the script file.
void StationTest::fivePrinters() {
    PrinterBench bench;
    QString error;
    QVERIFY2(bench.sim.start(&error), qPrintable(error));
    QTemporaryDir dir;
    const QString path = dir.filePath("line.inp");
    QVERIFY(WriteFile(path, "@Station\n+1;46,label 000001\n48,check\n"));
    TTestForm form;
    form.show();
    QVERIFY(form.LoadScriptFile(path));
    form.FillPortList();
    form.PortNum->setCurrentIndex(FindPort(bench.sim.publishedPath()));
    form.StationM->trigger();
    TStationForm* station = form.findChild<TStationForm*>();
    QVERIFY(station);
    QVERIFY(station->isVisible());
    QCOMPARE(station->Banner->word(), QStringLiteral("WAITING FOR PRINTER"));
    QVERIFY(!station->SoundCb->isChecked());

    for (int k = 1; k <= 7; ++k) {
        const bool failing = k == 3;
        const bool pulled = k == 6;
        bench.sim.setErrorCommand(48, failing);
        bench.sim.setAnswerDelay(pulled ? 1500 : 0);
        if (k > 1) {
            // The last verdict stays while the next printer is plugged in.
            QCOMPARE(station->Banner->word(),
                     k == 4 || k == 7 ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
            QVERIFY(bench.sim.setPresent(true, &error));
        }
        QTest::keyClicks(station->UnitEd, QStringLiteral("SN-%1").arg(k));
        QTest::keyClick(station->UnitEd, Qt::Key_Return);
        // The run goes on inside the event loop: the printer is pulled from there, once its
        // first command is on its way.
        bool sawRunning = false;
        When pull(
            [&] {
                return pulled && bench.sim.requestCount() > 0 &&
                       bench.sim.lastRequestData().startsWith("label");
            },
            [&] {
                sawRunning = station->machine().phase() == StationMachine::Phase::Running &&
                             station->Banner->word() == QStringLiteral("RUNNING");
                bench.sim.setPresent(false);
            });
        QTRY_COMPARE_WITH_TIMEOUT(station->day().tested(), k, 15000);
        const StationRecord& record = station->day().last().front();
        QCOMPARE(record.unit, QStringLiteral("SN-%1").arg(k));
        QCOMPARE(record.passed, !failing && !pulled);
        QCOMPARE(station->Banner->word(),
                 record.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        QVERIFY(station->Banner->accessibleName().startsWith("Verdict: " + record.verdict));
        if (failing) {
            QVERIFY(record.firstFailure.startsWith("<- [A0"));
        }
        if (pulled) {
            QVERIFY(sawRunning);
            QVERIFY(VerdictDetail(station->machine().lastVerdict()).contains("the port went away"));
            QVERIFY(!Connected);
        } else {
            QVERIFY(bench.sim.setPresent(false, &error));
        }
        QTRY_COMPARE(station->machine().phase(), StationMachine::Phase::Waiting);
    }
    // Escape cancels a run; the next printer waits for no key.
    bench.sim.setAnswerDelay(1500);
    QVERIFY(bench.sim.setPresent(true, &error));
    When escape([&] { return bench.sim.lastRequestData() == "label 000008"; },
                [&] { QTest::keyClick(station, Qt::Key_Escape); });
    QTest::keyClicks(station->UnitEd, QStringLiteral("SN-8"));
    QTest::keyClick(station->UnitEd, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(station->day().tested(), 8, 15000);
    QVERIFY(escape.done());
    QCOMPARE(station->Banner->word(), QStringLiteral("CANCELLED"));
    QVERIFY(station->isVisible());
    QVERIFY(bench.sim.setPresent(false, &error));
    QTRY_COMPARE(station->machine().phase(), StationMachine::Phase::Waiting);

    QCOMPARE(station->LastTw->topLevelItemCount(), 8);
    QCOMPARE(station->CountsLb->text(),
             QStringLiteral("Tested 8, passed 5, failed 3, first-pass yield 62.5%"));
    // Each printer's run is recorded with its unit and the runner's exit status for its
    // outcome: a failed command 1, the port gone 2, cancelled 4.
    {
        records::StationRecord record;
        QVERIFY2(record.open(records::DefaultResultsPath(), &error), qPrintable(error));
        QSqlQuery runs(record.database());
        QVERIFY(runs.exec("SELECT unit_id, exit_status FROM runs ORDER BY started"));
        QStringList seen;
        while (runs.next()) {
            seen << runs.value(0).toString() + ":" + runs.value(1).toString();
        }
        QCOMPARE(seen, QStringList({"SN-1:0", "SN-2:0", "SN-3:1", "SN-4:0", "SN-5:0", "SN-6:2",
                                    "SN-7:0", "SN-8:4"}));
    }
    // No message box held the station up.
    QVERIFY(bench.tk.shown().empty());

    // Every label went out once, in order; the file goes on from the next number.
    QStringList labels;
    const int lines = form.FPData->lineCount();
    for (int i = 0; i < lines; ++i) {
        const QString line = form.FPData->lineText(i);
        if (line.startsWith("-> 46,")) {
            labels << line;
        }
    }
    QCOMPARE(labels.size(), 8);
    for (int k = 0; k < labels.size(); ++k) {
        QCOMPARE(labels[k],
                 QStringLiteral("-> 46,\"label %1\"").arg(k + 1, 6, 10, QLatin1Char('0')));
    }
    QCOMPARE(ReadFile(path), QByteArray("@Station\n+1;46,label 000009\n48,check\n"));

    // Escape leaves an idle station; it opens again.
    QTest::keyClick(station, Qt::Key_Escape);
    QTRY_VERIFY(!station->isVisible());
    form.StationM->trigger();
    QTRY_VERIFY(form.stationForm() && form.stationForm()->isVisible());
    form.stationForm()->close();
    QTRY_VERIFY(!form.findChild<TStationForm*>());
}

// The identity read from the printer: a field of its answer, or the first group of a pattern
// (as the runner's --unit-id-match); an answer without it fails the printer before a line of
// the script is sent, recorded with the runner's exit status for it.
void StationTest::unitFromThePrinter_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("exit");
    QTest::newRow("field") << 2 << QString() << "FS00000001" << 0;
    QTest::newRow("pattern") << 1 << "FS0*(\\d+)"
                             << "1" << 0;
    QTest::newRow("pattern not in the answer") << 1 << "XX(\\d+)" << QString() << 5;
}

void StationTest::unitFromThePrinter() {
    QFETCH(int, field);
    QFETCH(QString, match);
    QFETCH(QString, unit);
    QFETCH(int, exit);
    PrinterBench bench;
    QString error;
    QVERIFY2(bench.sim.start(&error), qPrintable(error));
    bench.sim.setSerialCommand(90);
    QTemporaryDir dir;
    const QString path = dir.filePath("unit.inp");
    QVERIFY(WriteFile(path, "45,a\n"));
    {
        const std::unique_ptr<QSettings> settings = toolkit::OpenSettings();
        settings->setValue("Station/UnitFromPrinter", true);
        settings->setValue("Station/UnitCommand", "90");
        settings->setValue("Station/UnitField", field);
        settings->setValue("Station/UnitMatch", match);
    }
    TTestForm form;
    form.show();
    QVERIFY(form.LoadScriptFile(path));
    form.FillPortList();
    form.PortNum->setCurrentIndex(FindPort(bench.sim.publishedPath()));
    form.StationM->trigger();
    TStationForm* station = form.findChild<TStationForm*>();
    QVERIFY(station);
    QTRY_COMPARE_WITH_TIMEOUT(station->day().tested(), 1, 15000);
    const StationRecord& record = station->day().last().front();
    QCOMPARE(record.unit, unit);
    QCOMPARE(record.passed, exit == 0);
    // The readiness check and the identity's command; the script's line only with a unit.
    QCOMPARE(bench.sim.lastRequestData(), exit == 0 ? QByteArray("a") : QByteArray());

    records::StationRecord records;
    QVERIFY2(records.open(records::DefaultResultsPath(), &error), qPrintable(error));
    QSqlQuery runs(records.database());
    QVERIFY(runs.exec("SELECT unit_id, exit_status, sent FROM runs"));
    QVERIFY(runs.next());
    QCOMPARE(runs.value(0).toString(), unit);
    QCOMPARE(runs.value(1).toInt(), exit);
    QCOMPARE(runs.value(2).toInt(), exit == 0 ? 1 : 0);
    QVERIFY(!runs.next());
    station->close();
}

// The station refuses to start on a script it cannot write: not one printer is tested
// without its numbers kept.
void StationTest::refusesAScriptItCannotWrite() {
    PrinterBench bench;
    QTemporaryDir dir;
    const QString path = dir.filePath("line.inp");
    QVERIFY(WriteFile(path, "+1;46,label 000001\n"));
    TTestForm form;
    form.show();
    QVERIFY(form.LoadScriptFile(path));
    form.PortNum->setCurrentIndex(0);
    // The file is gone and a folder stands in its place.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    form.StationM->trigger();
    QVERIFY(!form.findChild<TStationForm*>());
    QCOMPARE(bench.tk.shown().size(), size_t(1));
    QVERIFY(bench.tk.shown().front().text.contains("cannot be kept"));
}

// Keep Numbers in the File: every used number is in the script file at once, every other
// byte as it was (LF line ends here); the editor holds nothing unsaved after the run.
void StationTest::keepNumbersInTheFile() {
    PrinterBench bench;
    QString error;
    QVERIFY2(bench.sim.start(&error), qPrintable(error));
    QTemporaryDir dir;
    const QString path = dir.filePath("labels.inp");
    QVERIFY(WriteFile(path, "@Labels\n*3,NEXT\n+0+1;46,Batch 7, label 000001\n:NEXT\n"));
    TTestForm form;
    form.show();
    form.KeepNumbersM->setChecked(true);
    QVERIFY(form.LoadScriptFile(path));
    form.FillPortList();
    form.PortNum->setCurrentIndex(FindPort(bench.sim.publishedPath()));
    form.ConnectBt->click();
    QVERIFY(Connected);
    form.ExecuteBt->click();
    QCOMPARE(VerdictWord(form.lastVerdict()), QStringLiteral("PASS"));
    QCOMPARE(ReadFile(path),
             QByteArray("@Labels\n*3,NEXT\n+0+1;46,Batch 7, label 000004\n:NEXT\n"));
    QVERIFY(!form.ScrMemo->document()->isModified());
    QVERIFY(bench.tk.shown().empty());
    // Remembered.
    QVERIFY(toolkit::OpenSettings()->value("Scripts/KeepNumbers").toBool());
}

QTEST_MAIN(StationTest)
#include "test_station.moc"
