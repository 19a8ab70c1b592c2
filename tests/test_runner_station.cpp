// tarvik-run as a station: loops over printers that come and go on a published port,
// side by side on two ports, a printer pulled mid-run, records that cannot be written,
// and waiting for a port.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "sim/Simulator.h"
#include "support/FullDisk.h"
#include "support/Programs.h"
#include "support/ReportReader.h"
#include "support/RunnerTest.h"
#include "support/SimLink.h"

namespace {

using RunResult = testsupport::ProgramResult;
using testsupport::ReadReport;
using testsupport::Report;
using testsupport::WaitForText;
constexpr int kRunTimeoutMs = testsupport::ProgramTimeoutMs;

}  // namespace

class TestRunnerStation : public testsupport::RunnerTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.isValid()); }

    // Two stations side by side, one per port, each over two printers that come and go;
    // the second station's printers fail a command. Each printer's run gets its own
    // report and summary, and neither station disturbs the other.
    void twoStationLoopsSideBySide() {
        fpsim::Simulator good(PublishedSimulator());
        fpsim::Simulator bad(PublishedSimulator());
        QString error;
        QVERIFY2(good.start(&error), qPrintable(error));
        QVERIFY2(bad.start(&error), qPrintable(error));
        bad.setErrorCommand(45);
        const QString script = writeScript("45,a\n46,b\n");

        struct Station {
            fpsim::Simulator* sim;
            QString name;
            QProcess process;
            QByteArray err;
        } stations[2];
        stations[0].sim = &good;
        stations[0].name = QStringLiteral("good");
        stations[1].sim = &bad;
        stations[1].name = QStringLiteral("bad");
        for (Station& s : stations) {
            start(s.process, {"--port", s.sim->publishedPath(), "--station-loop", "--no-pause",
                              "--report", file(s.name + QStringLiteral(".xml")), "--summary-json",
                              file(s.name + QStringLiteral(".json")), script});
        }
        auto waitFor = [&](Station& s, const QByteArray& text) {
            return WaitForText(s.process, QProcess::StandardError, text, &s.err);
        };
        auto waitForCount = [&](Station& s, const QByteArray& text, int n) {
            return WaitForText(s.process, QProcess::StandardError, text, &s.err, n);
        };
        for (int printer = 1; printer <= 2; ++printer) {
            const QByteArray done = "printer " + QByteArray::number(printer) + " done";
            for (Station& s : stations) {
                QVERIFY2(waitFor(s, done), s.err.constData());
                s.sim->setPresent(false);
            }
            // Each station waits for the next printer before it comes.
            for (Station& s : stations) {
                QVERIFY2(waitForCount(s, "waiting for a printer", printer), s.err.constData());
            }
            if (printer == 1) {
                for (Station& s : stations) {
                    QVERIFY(s.sim->setPresent(true, &error));
                }
            }
        }
        for (Station& s : stations) {
            s.process.terminate();
            QVERIFY(s.process.waitForFinished(kRunTimeoutMs));
            QCOMPARE(s.process.exitStatus(), QProcess::NormalExit);
        }
        QCOMPARE(stations[0].process.exitCode(), 0);
        QCOMPARE(stations[1].process.exitCode(), 1);

        for (const Station& s : stations) {
            const QStringList reports =
                QDir(dir_.path())
                    .entryList({s.name + QStringLiteral("-*.xml")}, QDir::Files, QDir::Name);
            QCOMPARE(reports.size(), 2);
            QVERIFY(reports[0].startsWith(s.name + QStringLiteral("-0001-")));
            QVERIFY(reports[1].startsWith(s.name + QStringLiteral("-0002-")));
            for (const QString& name : reports) {
                const Report report = ReadReport(dir_.filePath(name));
                QVERIFY(report.wellFormed);
                QCOMPARE(report.tests, 2);
                QCOMPARE(report.failures, s.sim == &bad ? 1 : 0);
            }
            const QStringList summaries =
                QDir(dir_.path()).entryList({s.name + QStringLiteral("-*.json")}, QDir::Files);
            QCOMPARE(summaries.size(), 2);
        }
    }

    // A printer pulled in the middle of its run is a failed run, and the station goes on
    // waiting for the next one.
    void stationSurvivesAPrinterPulledMidRun() {
        fpsim::Simulator sim(PublishedSimulator());
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        QProcess process;
        start(process, {"--port", sim.publishedPath(), "--station-loop", "--no-pause",
                        writeScript("45,a\n#600000\n45,b\n")});
        QByteArray out;
        QVERIFY(WaitForText(process, QProcess::StandardOutput, "## Wait", &out));
        sim.setPresent(false);
        QByteArray err;
        QVERIFY2(WaitForText(process, QProcess::StandardError, "printer 1 done (exit 2)", &err),
                 err.constData());
        QVERIFY2(WaitForText(process, QProcess::StandardError,
                             "printer 1 done (exit 2)\ntarvik-run: waiting for a printer", &err),
                 err.constData());
        process.terminate();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
    }

    // A station whose records cannot be written stops at the first printer and says so,
    // rather than test printer after printer without a record.
    void stationStopsWhenItsRecordsCannotBeWritten() {
        testsupport::FullDisk disk;
        REQUIRE_FULL_DISK(disk, 16);
        QVERIFY(disk.fill());
        fpsim::Simulator sim(PublishedSimulator());
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        QProcess process;
        start(process, {"--port", sim.publishedPath(), "--station-loop", "--no-pause", "--report",
                        disk.file(QStringLiteral("line.xml")), writeScript("45,a\n")});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 64);
        QVERIFY2(err.contains(": No space left on device (no file was made)\n"), err.constData());
        QVERIFY(err.contains("printer 1: its records could not be written; the station stops"));
        QVERIFY(!err.contains("printer 1 done"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList());
    }

    // --wait-port: the run starts once the printer is there; --list-ports shows it by its
    // stable name.
    void waitsForThePortAndListsIt() {
        fpsim::Simulator sim(PublishedSimulator());
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        const QString link = sim.publishedPath();
        QVERIFY(run({"--list-ports"})
                    .out.contains(QStringLiteral("%1\t%2\t").arg(sim.portPath(), link).toUtf8()));

        sim.setPresent(false);
        QProcess process;
        start(process, {"--port", link, "--wait-port", "60", writeScript("45,a\n")});
        QByteArray err;
        QVERIFY(WaitForText(process, QProcess::StandardError, "SHA-256", &err));
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(sim.setPresent(true, &error));
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(sim.requestCount(), 2);  // the readiness command, then the script's
    }
};

QTEST_GUILESS_MAIN(TestRunnerStation)
#include "test_runner_station.moc"
