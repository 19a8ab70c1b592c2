// How a run of tarvik-run ends early against the simulated printer over a pseudo-terminal:
// signals (during a wait, an exchange held by wait bytes, the script's reading), a port
// that goes away, and operator messages with and without an input to answer them. The
// report is written in every case.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "sim/Simulator.h"
#include "support/Programs.h"
#include "support/ReportReader.h"
#include "support/RunnerTest.h"

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

namespace {

using testsupport::ReadReport;
using testsupport::Report;
using testsupport::WaitForText;
constexpr int kRunTimeoutMs = testsupport::ProgramTimeoutMs;

}  // namespace

class TestRunnerStops : public testsupport::RunnerTest {
    Q_OBJECT

private slots:
    void init() { startSimulator(); }
    void cleanup() { sim_.reset(); }

    void sigtermStopsTheRunAndTheReportIsWritten() {
        const QString reportPath = file(QStringLiteral("stopped.xml"));
        QProcess process;
        start(process, {"--port", sim_->portPath(), "--report", reportPath,
                        writeScript("45,a\n#600000\n45,b\n")});
        QByteArray out;
        QVERIFY(WaitForText(process, QProcess::StandardOutput, "## Wait", &out));
        process.terminate();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 4);
        QVERIFY(out.contains("Script cancelled !!!\n"));
        QVERIFY(!out.contains("45,\"b\""));
        const Report report = ReadReport(reportPath);
        QVERIFY(report.wellFormed);
        QCOMPARE(report.caseNames, QStringList{"line 1: 45,a"});
        QCOMPARE(report.stopped, QStringList{"true"});
    }

    // A signal during an exchange that the printer holds open with wait bytes without end:
    // the exchange ends at once, the run stops and the report is written.
    void signalEndsAnExchangeHeldByWaitBytes() {
        sim_->setWaitBytes(500, 600000);
        const QString reportPath = file(QStringLiteral("held.xml"));
        QProcess process;
        start(process,
              {"--port", sim_->portPath(), "--report", reportPath, writeScript("45,a\n45,b\n")});
        QByteArray out;
        QVERIFY(WaitForText(process, QProcess::StandardOutput, "-> 45,\"a\"", &out));
        QTRY_VERIFY(sim_->requestCount() >= 1);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        // Far less than the printer's ten minutes of wait bytes.
        QVERIFY(process.waitForFinished(20000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 4);
        QVERIFY(out.contains("<- [00,00,00,00,00,00](1,"));
        QVERIFY(out.contains("Script cancelled !!!\n"));
        QVERIFY(!out.contains("45,\"b\""));
        const Report report = ReadReport(reportPath);
        QVERIFY(report.wellFormed);
        QCOMPARE(report.caseNames, QStringList{"line 1: 45,a"});
        QCOMPARE(report.stopped, QStringList{"true"});
        QCOMPARE(report.failures, 1);
    }

    void lostPortEndsTheRun() {
        const QString reportPath = file(QStringLiteral("lost.xml"));
        QProcess process;
        start(process, {"--port", sim_->portPath(), "--report", reportPath,
                        writeScript("45,a\n#600000\n45,b\n")});
        QByteArray out;
        QVERIFY(WaitForText(process, QProcess::StandardOutput, "## Wait", &out));
        sim_->stop();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        QCOMPARE(process.exitCode(), 2);
        const Report report = ReadReport(reportPath);
        QCOMPARE(report.caseNames, QStringList{"line 1: 45,a"});
        QCOMPARE(report.stopped, QStringList{"false"});
    }

    void operatorMessageWaitsForEnter() {
        QProcess process;
        start(process,
              {"--port", sim_->portPath(), writeScript("^Load paper\\nthen go on\n45,a\n")});
        QByteArray err;
        QVERIFY(WaitForText(process, QProcess::StandardError, "Press Enter", &err));
        QCOMPARE(sim_->requestCount(), 0);
        process.write("\n");
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(sim_->requestCount(), 1);
        QVERIFY(process.readAllStandardOutput().startsWith("Load paper\nthen go on\n-> 45"));
    }

    void closedInputNeverLeavesAPromptWaiting() {
        // Three messages, and the input ends after the first Enter.
        QProcess process;
        start(process, {"--port", sim_->portPath(), writeScript("^one\n^two\n^three\n45,a\n")});
        process.write("\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(sim_->requestCount(), 1);
    }

    void secondSignalEndsAtOnce() {
        // Wait bytes for a minute hold the exchange open.
        sim_->setWaitBytes(50, 60000);
        QProcess process;
        start(process, {"--port", sim_->portPath(), writeScript("45,a\n")});
        QTRY_VERIFY_WITH_TIMEOUT(sim_->requestCount() == 1, 20000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    }

    void signalWhileTheScriptIsRead() {
        const QString fifo = file(QStringLiteral("script.fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString reportPath = file(QStringLiteral("fifo.xml"));
        QProcess process;
        start(process, {"--port", sim_->portPath(), "--report", reportPath, fifo});
        // Waiting for a writer, with the FIFO open.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process.processId());
        auto holdsFifo = [&]() {
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System)) {
                if (fd.symLinkTarget() == fifo) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(holdsFifo(), 20000);
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 4);
        QCOMPARE(ReadReport(reportPath).stopped, QStringList{"true"});
    }
};

QTEST_GUILESS_MAIN(TestRunnerStops)
#include "test_runner_stops.moc"
