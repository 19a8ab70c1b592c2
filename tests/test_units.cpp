// Every printer is a unit: the runner's unit identity (given, or read from the printer),
// the numbers a run gives kept in the script file from run to run and from printer to
// printer, and the station loop's records named after their unit. End to end over the
// simulated printer, as its own process where it must come and go or be killed.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "runner/RunSummary.h"
#include "runner/UnitIdentity.h"
#include "sim/Simulator.h"
#include "support/Programs.h"

#include <sys/types.h>
#include <unistd.h>
#include <csignal>

namespace {

using RunResult = testsupport::ProgramResult;
using testsupport::StartFpsim;
using testsupport::StartTarvikRun;
using testsupport::TracedRequests;
using testsupport::WaitForText;
constexpr int kRunTimeoutMs = testsupport::ProgramTimeoutMs;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QJsonObject ReadJson(const QString& path) {
    return QJsonDocument::fromJson(ReadAll(path)).object();
}

}  // namespace

class TestUnits : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString file(const QString& name) const { return dir_.filePath(name); }
    QString writeScript(const QByteArray& text) {
        const QString path = file(QStringLiteral("script.inp"));
        return WriteAll(path, text) ? path : QString();
    }

    RunResult run(const QStringList& arguments) { return testsupport::RunTarvikRun(arguments); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void identityFromAnAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("match");
        QTest::addColumn<QString>("id");
        QTest::newRow("whole answer, blanks dropped")
            << QByteArray(" FS0001 ") << 0 << QString() << QStringLiteral("FS0001");
        QTest::newRow("second field")
            << QByteArray("FPSIM,FS0042,7") << 2 << QString() << QStringLiteral("FS0042");
        QTest::newRow("field beyond the answer")
            << QByteArray("FPSIM") << 2 << QString() << QString();
        QTest::newRow("blank field") << QByteArray("FPSIM, ,7") << 2 << QString() << QString();
        QTest::newRow("first group") << QByteArray("model X serial=AB-77;") << 0
                                     << QStringLiteral("serial=([^;]+)") << QStringLiteral("AB-77");
        QTest::newRow("no match") << QByteArray("model X") << 0 << QStringLiteral("serial=(\\d+)")
                                  << QString();
        QTest::newRow("empty answer") << QByteArray() << 0 << QString() << QString();
    }

    void identityFromAnAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(int, field);
        QFETCH(QString, match);
        QFETCH(QString, id);
        QString why;
        QCOMPARE(runner::UnitIdFromAnswer(answer, field, match, &why), id);
        QCOMPARE(why.isEmpty(), !id.isEmpty());
    }

    void fileSafeIdentity() {
        QCOMPARE(runner::FileSafeUnitId(QString::fromUtf8("FS 00/12:\xd0\x96.x_y-z")),
                 QStringLiteral("FS_00_12__.x_y-z"));
        QCOMPARE(runner::FileSafeUnitId(QString(100, QLatin1Char('a'))).size(), 64);
    }

    // Two runs of a script give consecutive numbers: the file keeps them, byte for byte
    // as it was otherwise; --keep-script and --check leave it alone.
    void runsGoOnFromTheNextNumber() {
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        const QString script = file(QStringLiteral("numbers.inp"));
        const QByteArray text =
            "@\xcd\xee\xec\xe5\xf0\xe0 (numbers)\r\n*3,N\n+0+1;46,Batch 7, label 000001\tnote\r"
            ":N\r\n";
        QVERIFY(WriteAll(script, text));
        const QStringList common{"--port", sim.portPath(), "--no-pause", "--color=never"};
        auto sent = [](const RunResult& r) {
            QStringList labels;
            for (const QByteArray& line : r.out.split('\n')) {
                if (line.startsWith("-> ")) {
                    labels << QString::fromLatin1(line.right(7).left(6));
                }
            }
            return labels;
        };
        const QString json = file(QStringLiteral("numbers.json"));
        RunResult r =
            run(common + QStringList{"--unit-id", " FS0042 ", "--summary-json", json, script});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sent(r), (QStringList{"000001", "000002", "000003"}));
        QByteArray expected = text;
        expected.replace("000001", "000004");
        QCOMPARE(ReadAll(script), expected);
        const QJsonObject o = ReadJson(json);
        QCOMPARE(o.value("unit_id").toString(), QStringLiteral("FS0042"));
        QCOMPARE(o.value("numbers").toArray().size(), 3);
        QCOMPARE(o.value("numbers").toArray()[2].toObject().value("data").toString(),
                 QStringLiteral("Batch 7, label 000003"));
        QVERIFY2(r.err.contains(", unit FS0042, numbers 46,Batch 7, label 000001 to 46,Batch 7, "
                                "label 000003, exit 0"),
                 r.err.constData());

        r = run(common + QStringList{"--keep-script", script});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sent(r), (QStringList{"000004", "000005", "000006"}));
        QVERIFY2(r.err.contains("the numbers are not kept"), r.err.constData());
        QCOMPARE(ReadAll(script), expected);
        QCOMPARE(run({"--check", script}).exitCode, 0);
        QCOMPARE(ReadAll(script), expected);

        r = run(common + QStringList{script});
        QCOMPARE(sent(r), (QStringList{"000004", "000005", "000006"}));
        expected.replace("000004", "000007");
        QCOMPARE(ReadAll(script), expected);
    }

    // The unit identity read from the printer's answer before anything else; a blank or
    // unreadable one ends the run with its own status, the script unsent.
    void identityReadFromThePrinter_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("requests");
        QTest::newRow("field") << QStringList{"--unit-id-command", "90,FPSIM,FS0042,3",
                                              "--unit-id-field", "2"}
                               << 0 << QStringLiteral("FS0042") << 2;
        QTest::newRow("match") << QStringList{"--unit-id-command", "90,serial=AB7;",
                                              "--unit-id-match", "serial=([^;]*)"}
                               << 0 << QStringLiteral("AB7") << 2;
        QTest::newRow("blank field")
            << QStringList{"--unit-id-command", "90,FPSIM, ,3", "--unit-id-field", "2"} << 5
            << QString() << 1;
        QTest::newRow("refused command")
            << QStringList{"--unit-id-command", "48"} << 5 << QString() << 1;
        QTest::newRow("blank given") << QStringList{"--unit-id", "  "} << 5 << QString() << 0;
    }

    void identityReadFromThePrinter() {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, unit);
        QFETCH(int, requests);
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        sim.setErrorCommand(48);
        const QString json = file(QStringLiteral("identity.json"));
        const QString report = file(QStringLiteral("identity.xml"));
        const RunResult r = run(QStringList{"--port", sim.portPath(), "--no-pause",
                                            "--summary-json", json, "--report", report} +
                                options + QStringList{writeScript("45,a\n")});
        QCOMPARE(r.exitCode, status);
        // The identity's command, then the script's.
        QCOMPARE(sim.requestCount(), requests);
        QCOMPARE(ReadJson(json).value("unit_id").toString(), unit);
        QCOMPARE(ReadJson(json).value("exit").toInt(), status);
        QVERIFY(ReadAll(report).contains("<property name=\"unit_id\" value=\"" + unit.toUtf8() +
                                         "\"/>"));
    }

    // Five printers through a station loop, over the simulated printer coming and going
    // on SIGUSR1: five distinct units, five consecutive ranges of numbers, every number
    // the printer saw once, each record named after its unit.
    void fivePrintersGetFiveConsecutiveRanges() {
        const QString trace = file(QStringLiteral("five.trace"));
        QProcess sim;
        QString port;
        QVERIFY(StartFpsim(
            sim, {"--come-and-go", "signal", "--unit-serial", "90", "--trace", trace}, &port));
        const QString script = file(QStringLiteral("five.inp"));
        QVERIFY(WriteAll(script, "@five\r\n*3,N\r\n+1;46,label 000001\r\n:N\r\n"));
        QDir().mkpath(file(QStringLiteral("five")));
        QProcess station;
        QVERIFY(StartTarvikRun(
            station,
            {"--station-loop", "--no-pause", "--port", port, "--unit-id-command", "90",
             "--unit-id-field", "2", "--summary-json", file(QStringLiteral("five/line.json")),
             "--report", file(QStringLiteral("five/line.xml")), script}));
        QByteArray err;
        QByteArray simErr;
        for (int printer = 1; printer <= 5; ++printer) {
            QVERIFY2(WaitForText(station, QProcess::StandardError,
                                 "printer " + QByteArray::number(printer) + " done (exit 0)", &err),
                     err.constData());
            if (printer < 5) {
                ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
                QVERIFY(WaitForText(sim, QProcess::StandardError, "port gone", &simErr, printer));
                ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
                QVERIFY(WaitForText(sim, QProcess::StandardError, "port back", &simErr, printer));
            }
        }
        station.terminate();
        QVERIFY(station.waitForFinished(kRunTimeoutMs));
        QCOMPARE(station.exitCode(), 0);
        sim.terminate();
        sim.waitForFinished();

        const QStringList summaries =
            QDir(file(QStringLiteral("five"))).entryList({"line-*.json"}, QDir::Files, QDir::Name);
        QCOMPARE(summaries.size(), 5);
        QStringList labels;
        for (int k = 0; k < 5; ++k) {
            const QString unit = QStringLiteral("FS%1").arg(k + 1, 8, 10, QLatin1Char('0'));
            QVERIFY2(
                summaries[k].startsWith(
                    QStringLiteral("line-%1-%2-").arg(k + 1, 4, 10, QLatin1Char('0')).arg(unit)),
                qPrintable(summaries[k]));
            const QJsonObject o = ReadJson(file(QStringLiteral("five/") + summaries[k]));
            QCOMPARE(o.value("unit_id").toString(), unit);
            const QJsonArray numbers = o.value("numbers").toArray();
            QCOMPARE(numbers.size(), 3);
            for (int n = 0; n < 3; ++n) {
                const QString expected =
                    QStringLiteral("label %1").arg(k * 3 + n + 1, 6, 10, QLatin1Char('0'));
                QCOMPARE(numbers[n].toObject().value("data").toString(), expected);
                labels << expected;
            }
            QVERIFY(QFile::exists(file(
                QStringLiteral("five/line-%1").arg(summaries[k].mid(5).replace(".json", ".xml")))));
        }
        QStringList traced;
        for (const QByteArray& data : TracedRequests(trace, 46)) {
            traced << QString::fromLatin1(data);
        }
        QCOMPARE(traced, labels);
        QVERIFY(ReadAll(script).contains("label 000016"));
        // No marker of a claimed name is left behind.
        QCOMPARE(QDir(file(QStringLiteral("five")))
                     .entryList({".*.claim"}, QDir::Files | QDir::Hidden)
                     .size(),
                 0);
    }

    // A printer taken away in the middle of a run and the next one plugged in before the
    // run has ended (two SIGUSR1 half a second apart) both get a run and a record.
    void printerPluggedDuringARunIsNotSkipped() {
        QProcess sim;
        QString port;
        QVERIFY(StartFpsim(sim, {"--come-and-go", "signal", "--unit-serial", "90"}, &port));
        QDir().mkpath(file(QStringLiteral("swap")));
        QProcess station;
        QVERIFY(StartTarvikRun(
            station, {"--station-loop", "--no-pause", "--port", port, "--unit-id-command", "90",
                      "--unit-id-field", "2", "--summary-json", file(QStringLiteral("swap/s.json")),
                      writeScript("45,a\n#1500\n45,b\n")}));
        QByteArray out;
        QVERIFY(WaitForText(station, QProcess::StandardOutput, "## Wait", &out));
        QByteArray simErr;
        ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
        QVERIFY(WaitForText(sim, QProcess::StandardError, "port gone", &simErr));
        QTest::qWait(500);
        ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
        QByteArray err;
        QVERIFY2(WaitForText(station, QProcess::StandardError, "printer 2 done (exit 0)", &err),
                 err.constData());
        QVERIFY2(err.contains("printer 1 done (exit 2)"), err.constData());
        station.terminate();
        QVERIFY(station.waitForFinished(kRunTimeoutMs));
        QCOMPARE(station.exitCode(), 2);
        sim.terminate();
        sim.waitForFinished();
        const QStringList summaries =
            QDir(file(QStringLiteral("swap"))).entryList({"s-*.json"}, QDir::Files, QDir::Name);
        QCOMPARE(summaries.size(), 2);
        QCOMPARE(ReadJson(file(QStringLiteral("swap/") + summaries[0])).value("unit_id"),
                 QJsonValue(QStringLiteral("FS00000001")));
        QCOMPARE(ReadJson(file(QStringLiteral("swap/") + summaries[1])).value("unit_id"),
                 QJsonValue(QStringLiteral("FS00000002")));
    }

    // On the simulated printer's schedule (present 500 ms, gone 300 ms) with runs longer
    // than a printer stays: every printer that came is run or named as missed, each with a
    // record.
    void everyPrinterOnAScheduleIsAccountedFor() {
        QProcess sim;
        QString port;
        QVERIFY(StartFpsim(sim, {"--come-and-go", "500:300"}, &port));
        QDir().mkpath(file(QStringLiteral("schedule")));
        QProcess station;
        QVERIFY(StartTarvikRun(
            station, {"--station-loop", "--no-pause", "--port", port, "--summary-json",
                      file(QStringLiteral("schedule/s.json")), writeScript("45,a\n#700\n45,b\n")}));
        QByteArray err;
        QVERIFY2(WaitForText(station, QProcess::StandardError, "printer 4 ", &err),
                 err.constData());
        sim.terminate();
        QVERIFY(sim.waitForFinished());
        // Each appearance printed the port's path on standard output (the first one was
        // read as it started).
        const int appearances = 1 + static_cast<int>(sim.readAllStandardOutput().count('\n'));
        station.setReadChannel(QProcess::StandardError);
        for (;;) {
            err += station.readAll();
            const int accounted =
                static_cast<int>(err.count(" done (exit ") + err.count(" missed: it came at "));
            if (accounted >= appearances) {
                QCOMPARE(accounted, appearances);
                break;
            }
            QVERIFY2(station.waitForReadyRead(kRunTimeoutMs), err.constData());
        }
        station.terminate();
        QVERIFY(station.waitForFinished(kRunTimeoutMs));
        const QStringList summaries =
            QDir(file(QStringLiteral("schedule"))).entryList({"s-*.json"}, QDir::Files);
        QCOMPARE(summaries.size(), appearances);
    }

    // A runner killed in the middle of a run (SIGKILL: nothing of it runs) and started
    // again gives no number twice: every request the printer logged is checked.
    void killedAndStartedAgainGivesNoNumberTwice() {
        const QString trace = file(QStringLiteral("kill.trace"));
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        QVERIFY(sim.setTraceFile(trace, &error));
        const QString script = file(QStringLiteral("kill.inp"));
        QVERIFY(WriteAll(script, "*40,N\n+1;46,label 000001\n#20\n:N\n"));
        const QStringList args{"--port", sim.portPath(), "--no-pause", script};
        QProcess first;
        QVERIFY(StartTarvikRun(first, args));
        QByteArray out;
        QVERIFY(WaitForText(first, QProcess::StandardOutput, "label 000012", &out));
        first.kill();
        first.waitForFinished();
        // What the file holds now is a whole script.
        QVERIFY(QRegularExpression("^\\*40,N\n\\+1;46,label \\d{6}\n#20\n:N\n$")
                    .match(QString::fromLatin1(ReadAll(script)))
                    .hasMatch());
        const RunResult second = run(args);
        QCOMPARE(second.exitCode, 0);
        const QList<QByteArray> sent = TracedRequests(trace, 46);
        // The 12th request line is logged just before it is sent: 11 of the first run at
        // least, and the 40 of the second.
        QVERIFY(sent.size() >= 51);
        QSet<QByteArray> seen;
        for (const QByteArray& data : sent) {
            QVERIFY2(!seen.contains(data), data.constData());
            seen.insert(data);
        }
    }

    // A script on a full file system: the run is refused before anything is sent, or,
    // when the space goes during a run, stops before the number is sent; the file is
    // never emptied and no number is reused.
    void fullFileSystemStopsTheNumbers() {
        const QString folder = file(QStringLiteral("full"));
        QDir().mkpath(folder);
        if (::geteuid() != 0 ||
            QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=16k", "tmpfs", folder}) != 0) {
            QSKIP("cannot mount a tmpfs here");
        }
        struct Unmount {
            QString folder;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {"-l", folder}); }
        } unmount{folder};
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        const QString script = folder + QStringLiteral("/s.inp");
        const QByteArray text = "#1500\r\n+1;46,label 000001\r\n";
        QVERIFY(WriteAll(script, text));
        QProcess runner;
        QVERIFY(StartTarvikRun(runner, {"--port", sim.portPath(), "--no-pause", script}));
        QByteArray out;
        QVERIFY(WaitForText(runner, QProcess::StandardOutput, "## Wait", &out));
        // The space goes during the wait.
        {
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray byte(1, 'x');
            while (filler.write(QByteArray(512, 'x')) == 512 && filler.flush()) {
            }
            while (filler.write(byte) == 1 && filler.flush()) {
            }
        }
        QVERIFY(runner.waitForFinished(kRunTimeoutMs));
        out += runner.readAllStandardOutput();
        const QByteArray err = runner.readAllStandardError();
        QCOMPARE(runner.exitCode(), 64);
        QVERIFY2(out.contains("!! The numbers cannot be kept: ") &&
                     out.contains("No space left on device"),
                 out.constData());
        QVERIFY2(err.contains("No space left on device"), err.constData());
        QCOMPARE(sim.requestCount(), 0);
        QCOMPARE(ReadAll(script), text);

        // Started again on the full file system: refused before the port opens.
        const RunResult again = run({"--port", sim.portPath(), "--no-pause", script});
        QCOMPARE(again.exitCode, 64);
        QVERIFY2(again.err.contains("No space left on device"), again.err.constData());
        QCOMPARE(sim.requestCount(), 0);
        QCOMPARE(ReadAll(script), text);
    }

    // The unit and the numbers in the summary's JSON and line.
    void summaryCarriesTheUnit() {
        runner::RunSummary s;
        s.unitId = QStringLiteral("FS0042");
        s.numbers = {{3, 46, "label 000001"}, {3, 46, "label 000002"}};
        const QJsonObject o = QJsonDocument::fromJson(runner::SummaryJson(s)).object();
        QCOMPARE(o.value("unit_id").toString(), QStringLiteral("FS0042"));
        const QJsonArray numbers = o.value("numbers").toArray();
        QCOMPARE(numbers.size(), 2);
        QCOMPARE(numbers[1].toObject().value("line").toInt(), 3);
        QCOMPARE(numbers[1].toObject().value("command").toInt(), 46);
        QCOMPARE(numbers[1].toObject().value("data").toString(), QStringLiteral("label 000002"));
        QVERIFY(runner::SummaryLine(s).endsWith(
            ", unit FS0042, numbers 46,label 000001 to 46,label 000002"));
    }
};

QTEST_GUILESS_MAIN(TestUnits)
#include "test_units.moc"
