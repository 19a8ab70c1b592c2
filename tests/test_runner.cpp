// tarvik-run: the program run against the simulated printer over a pseudo-terminal, its
// exit statuses, its report read back as a JUnit reader reads it, its other outputs (the
// summary, the log, the trace) and the pieces it prints with.

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "runner/ConsoleText.h"
#include "runner/JUnitReport.h"
#include "runner/RunSession.h"
#include "script/ScriptFiles.h"
#include "sim/Simulator.h"
#include "support/FullDisk.h"
#include "support/Programs.h"
#include "support/ReportReader.h"
#include "support/RunnerTest.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Version.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>

namespace {

using RunResult = testsupport::ProgramResult;
using testsupport::ReadReport;
using testsupport::Report;
using testsupport::WaitForText;
// Milliseconds to wait for a process started directly with start() rather than through run(); a
// run that takes longer fails the QVERIFY on waitForFinished instead of hanging the test.
constexpr int kRunTimeoutMs = testsupport::ProgramTimeoutMs;

}  // namespace

// Starts tarvik-run as a separate process against a fresh simulator for each test function, then
// checks its exit status together with the report, the JSON summary, the log, the trace and the
// console text helpers it prints with.
class TestRunner : public testsupport::RunnerTest {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and before each data row, so a fault or error
    // command set by one row never reaches the next.
    void init() { startSimulator(); }
    // Dropping the simulator after each run also drops its request count, so each requestCount()
    // check sees only this row's requests.
    void cleanup() { sim_.reset(); }

    // Each row gives the script text, a port (empty means the simulator's), simulator setups
    // written as "error-on:N" or "no-answer" with an optional ":count", and extra options. It then
    // gives the expected exit status and the report's tests, failures and errors counts.
    void exitStatus_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("port");  // empty: the simulated printer's
        QTest::addColumn<QStringList>("simSetup");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tests");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("errors");

        const QStringList none;
        // Three test cases: 45,hello once, and the incremented 47 command twice from the repeat of
        // two. The @ line, the repeat line and the label line add no case of their own, as the
        // case names in reportNamesEachRunOfALine show.
        QTest::newRow("every command passes")
            << QByteArray("@demo\n45,hello\n*2,A\n+1;47,SN000100\n:A\n") << QString() << none
            << none << 0 << 3 << 0 << 0;
        // 74 passes and 46 draws the simulator's error, so the run exits 1 with one failure among
        // two cases.
        QTest::newRow("an answer logged in red fails")
            << QByteArray("74\n46,x\n") << QString() << QStringList{"error-on:46"} << none << 1 << 2
            << 1 << 0;
        // The simulator's error on 46 is the same as in the row above, but under the mask given
        // here the answer does not fail, so the run exits 0.
        QTest::newRow("an alarm mask without the common error")
            << QByteArray("46,x\n") << QString() << QStringList{"error-on:46"}
            << QStringList{"--alarm-mask", "0x98000023"} << 0 << 1 << 0 << 0;
        // A command that gets no answer fails even under a mask of zero, and it raises the status
        // to 2 rather than the 1 of a failed answer.
        QTest::newRow("no answer fails whatever the mask")
            << QByteArray("45,a\n") << QString() << QStringList{"no-answer"}
            << QStringList{"--alarm-mask=0"} << 2 << 1 << 1 << 0;
        // No simulator setup here: only the answer to 61,garbage fails under the default mask,
        // giving status 1 with one failure among three cases.
        QTest::newRow("syntax error meets the alarm mask")
            << QByteArray("45,a\n61,garbage\n45,b\n") << QString() << none << none << 1 << 3 << 1
            << 0;
        // When the port cannot be opened, the status is 2 and the command counts as an error, not
        // a failure, in the report.
        QTest::newRow("no printer on the port")
            << QByteArray("45,a\n") << QStringLiteral("/dev/no-such-port") << none << none << 2 << 1
            << 0 << 1;
        // A printer that never answers gives the same status 2 as a missing port, but the report
        // counts a failure instead of an error.
        QTest::newRow("printer stops answering")
            << QByteArray("45,a\n") << QString() << QStringList{"no-answer"} << none << 2 << 1 << 1
            << 0;
        // The count 2 after the colon goes to the NoAnswer fault. With one retry allowed, the
        // command is answered in the end and the run passes.
        QTest::newRow("a lost answer retried once is answered")
            << QByteArray("45,a\n") << QString() << QStringList{"no-answer:2"}
            << QStringList{"--retry", "1"} << 0 << 1 << 0 << 0;
        // Found before the port opens: nothing is sent, the report lists each line.
        QTest::newRow("data too long for a frame")
            << (QByteArray("45,a\n45,") + QByteArray(230, 'x') + "\n45,b\n") << QString() << none
            << none << 3 << 1 << 0 << 1;
        // Two faults are found before the port opens: a repeat naming a label that does not exist,
        // and a data line of 600 bytes. Each becomes an error case, the status is 3, and
        // exitStatus checks that nothing was sent.
        QTest::newRow("repeat without its label, line too long")
            << (QByteArray("45,a\n*2,NOWHERE\n45,b\n45,") + QByteArray(600, 'y') + "\n")
            << QString() << none << none << 3 << 2 << 0 << 2;
        // A mistyped command number is only a warning. Under --strict it becomes an error case and
        // status 3, before anything is written to the port.
        QTest::newRow("a warning fails only with --strict")
            << QByteArray("45,a\n4S,typo\n") << QString() << none << QStringList{"--strict"} << 3
            << 1 << 0 << 1;
    }

    void exitStatus() {
        QFETCH(QByteArray, script);
        QFETCH(QString, port);
        QFETCH(QStringList, simSetup);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(int, tests);
        QFETCH(int, failures);
        QFETCH(int, errors);
        // "error-on:" is nine characters long, so mid(9) is the command number; "error-on:46"
        // gives 46. A "no-answer" without a colon passes -1 as the count.
        for (const QString& setup : simSetup) {
            if (setup.startsWith(QLatin1String("error-on:"))) {
                sim_->setErrorCommand(setup.mid(9).toInt());
            } else if (setup.startsWith(QLatin1String("no-answer"))) {
                sim_->setFault(fpsim::Fault::NoAnswer,
                               setup.contains(':') ? setup.section(':', 1).toInt() : -1);
            }
        }
        const QString reportPath = file(QStringLiteral("report.xml"));
        // Removing any report left by an earlier row makes sure the checks below read this run's
        // file.
        QFile::remove(reportPath);
        // The port (the row's, or else the simulator's), --no-pause and the report path come
        // first, then the row's options, and the script path last.
        const RunResult result = run(QStringList{"--port", port.isEmpty() ? sim_->portPath() : port,
                                                 "--no-pause", "--report", reportPath} +
                                     options + QStringList{writeScript(script)});
        QCOMPARE(result.exitCode, status);
        const Report report = ReadReport(reportPath);
        QVERIFY(report.wellFormed);
        QCOMPARE(report.tests, tests);
        QCOMPARE(report.failures, failures);
        QCOMPARE(report.errors, errors);
        // Status 3 means the script was refused before the port was used, so the simulator must
        // have seen no request at all.
        if (status == 3) {
            QCOMPARE(sim_->requestCount(), 0);
        }
    }

    void reportNamesEachRunOfALine() {
        const QString reportPath = file(QStringLiteral("names.xml"));
        const RunResult result = run({"--port", sim_->portPath(), "--report", reportPath,
                                      writeScript("45,a\n*2,A\n+1;47,SN09\n:A\n")});
        QCOMPARE(result.exitCode, 0);
        const Report report = ReadReport(reportPath);
        // A case is named "line N: " followed by the line as it was sent. The second pass of the
        // repeat shows the serial incremented to SN10 and is marked "[2]".
        QCOMPARE(report.caseNames,
                 (QStringList{"line 1: 45,a", "line 3: +1;47,SN09", "line 3: +1;47,SN10 [2]"}));
        // The log goes to standard output line by line, and into the report.
        QVERIFY(result.out.contains("-> 47,\"SN10\"\n<- [80,80,80,80,80,80](0,0),\"SN10\"\n"));
        // The suite's output in the report carries the log through to its last line, the run's
        // time.
        QVERIFY(report.suiteOutput.contains(QStringLiteral("Script execution time ")));
    }

    // Even when the script file does not exist, a well-formed report is written with one error,
    // and the run exits 3.
    void unreadableScriptStillWritesAReport() {
        const QString reportPath = file(QStringLiteral("missing.xml"));
        const RunResult result = run({"--port", sim_->portPath(), "--report", reportPath,
                                      file(QStringLiteral("no-such-script.inp"))});
        QCOMPARE(result.exitCode, 3);
        const Report report = ReadReport(reportPath);
        QVERIFY(report.wellFormed);
        QCOMPARE(report.errors, 1);
    }

    // Each row gives a log line, its colour, whether colour is on, and the exact bytes expected in
    // print, including the final newline.
    void consoleLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<bool>("useColour");
        QTest::addColumn<QByteArray>("printed");
        // A blue line is wrapped in ESC[34m and ESC[0m.
        QTest::newRow("blue request") << QByteArray("-> 45,\"a\"") << uint(LogBlue) << true
                                      << QByteArray("\x1b[34m-> 45,\"a\"\x1b[0m\n");
        // A black line gets no escape codes even with colour on, so it keeps the terminal's own
        // colour.
        QTest::newRow("black stays the terminal's colour")
            << QByteArray("## Wait 1 seconds ...") << uint(LogBlack) << true
            << QByteArray("## Wait 1 seconds ...\n");
        QTest::newRow("no colour")
            << QByteArray("<- x") << uint(LogRed) << false << QByteArray("<- x\n");
        // Escape, bell and the byte 0x98 are printed as \xHH, so an answer cannot clear or ring
        // the terminal. The tab passes through unchanged.
        QTest::newRow("control bytes from the printer cannot drive the terminal")
            << QByteArray("<- \"\x1b[2J\x07\t\x98\"") << uint(LogGreen) << false
            << QByteArray("<- \"\\x1B[2J\\x07\t\\x98\"\n");
        // The log text is taken as Windows-1251 bytes and printed as UTF-8.
        QTest::newRow("Windows-1251 becomes UTF-8")
            << QByteArray("\xCF\xE5\xF7\xE0\xF2") << uint(LogBlack) << false
            << QByteArray("Печат\n");
    }

    void consoleLines() {
        QFETCH(QByteArray, text);
        QFETCH(uint, colour);
        QFETCH(bool, useColour);
        QFETCH(QByteArray, printed);
        // ConsoleLine gets the text only after LogText has escaped and converted it, the same path
        // a log line takes at run time.
        QCOMPARE(runner::ConsoleLine(runner::LogText(text), colour, useColour), printed);
    }

    // Writes one case straight through JUnitWriter, with control bytes, 0x98, 0xFF and CR LF in
    // the answer and an ampersand in the script name. The XML is then read back with
    // QXmlStreamReader, which stops at anything that is not well-formed.
    void reportCarriesAnyResponseBytes() {
        runner::CommandRecord command;
        command.lineNumber = 1;
        command.scriptLine = "45,<x>";
        command.exchange = {"-> 45,\"<x>\"",
                            QByteArray("<- [80](0,0),\"\x01\x02\x1b\x98\xFF\r\n\"")};
        command.answered = true;
        const QString path = file(QStringLiteral("bytes.xml"));
        runner::JUnitWriter writer;
        QString error;
        // The writer is used in this order: open with the output path and the script name,
        // addCase, addLogLine for each line, and finish. On failure, open and finish fill error,
        // and QVERIFY2 shows it.
        QVERIFY2(writer.open(path, QStringLiteral("a&b.inp"), &error), qPrintable(error));
        writer.addCase(command);
        // The same exchange also goes into the suite's log, converted from Windows-1251, so two
        // system-out elements carry it.
        for (const QByteArray& line : command.exchange) {
            writer.addLogLine(FromCp1251(line));
        }
        runner::RunReport report;
        report.scriptPath = QStringLiteral("a&b.inp");
        QVERIFY2(writer.finish(report, &error), qPrintable(error));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QStringList outputs;
        // The text of every system-out element is collected. hasError afterwards catches any byte
        // that made the file unreadable as XML.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("system-out")) {
                outputs << xml.readElementText();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // One system-out belongs to the case and one to the suite.
        QCOMPARE(outputs.size(), 2);
        // A CR or LF from the printer stays on its line, as the bytes it was.
        for (const QString& out : outputs) {
            // 0xFF is kept as its Windows-1251 letter. The other control bytes, 0x98, CR and LF
            // are written as \xHH, so the answer stays on a single line.
            QVERIFY2(out.contains(QStringLiteral("\"\\x01\\x02\\x1B\\x98я\\x0D\\x0A\"\n")),
                     qPrintable(out));
        }
    }

    // A red answer fails the run, the failure is named in words, an LF in an answer stays
    // on its line, and the run's record: summary line, JSON summary, report properties and
    // the log file.
    void verdictSummaryAndLog() {
        // The simulator answers command 48 with its error, so the second script line fails.
        sim_->setErrorCommand(48);
        const QString json = file(QStringLiteral("summary.json"));
        const QString log = file(QStringLiteral("run.log"));
        const QString reportPath = file(QStringLiteral("summary.xml"));
        // --station gives a name that appears in the JSON summary and among the report's
        // properties.
        const RunResult result = run({"--port", sim_->portPath(), "--no-pause", "--summary-json",
                                      json, "--log", log, "--report", reportPath, "--station",
                                      "line 3", writeScript("74\n48,fails\n45,a\\nb\n")});
        QCOMPARE(result.exitCode, 1);
        // Standard error names the failed script line, then the error's name and value.
        QVERIFY(result.err.contains("line 2: failed: Common error (0x20000000)"));
        // The script's backslash-n is sent as an LF, and the echoed answer prints it as \x0A on
        // the same line.
        QVERIFY(result.out.contains("<- [80,80,80,80,80,80](0,0),\"a\\x0Ab\"\n"));
        // The summary line counts three sent: 74, the failing 48 and 45.
        QVERIFY(result.err.contains("sent 3, passed 2, failed 1, without answer 0, "));
        // The test checks only that a SHA-256 appears on standard error.
        QVERIFY(result.err.contains("SHA-256 "));

        QFile j(json);
        QVERIFY(j.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(j.readAll()).object();
        QCOMPARE(o.value("sent").toInt(), 3);
        QCOMPARE(o.value("passed").toInt(), 2);
        QCOMPARE(o.value("failed").toInt(), 1);
        QCOMPARE(o.value("no_answer").toInt(), 0);
        QCOMPARE(o.value("exit").toInt(), 1);
        QCOMPARE(o.value("port").toString(), sim_->portPath());
        QCOMPARE(o.value("station").toString(), QStringLiteral("line 3"));
        QVERIFY(o.value("seconds").isDouble());
        // The script path ends in script.inp, the name of the file writeScript made.
        QVERIFY(o.value("script").toString().endsWith(QLatin1String("script.inp")));

        QFile r(reportPath);
        QVERIFY(r.open(QIODevice::ReadOnly));
        const QByteArray xml = r.readAll();
        // The station and the counts appear as report properties, and the failure message uses the
        // same words as standard error.
        QVERIFY(xml.contains("<property name=\"station\" value=\"line 3\"/>"));
        QVERIFY(xml.contains("<property name=\"failed\" value=\"1\"/>"));
        QVERIFY(xml.contains("message=\"failed: Common error (0x20000000)\""));

        QFile l(log);
        QVERIFY(l.open(QIODevice::ReadOnly));
        // The log file holds exactly what went to standard output, with each LF turned into CR LF.
        QByteArray expected = result.out;
        expected.replace("\n", "\r\n");
        QCOMPARE(l.readAll(), expected);
    }

    // --check only reads the script. Each row gives the options, the exit status and a text
    // expected on standard error.
    void checkOnly_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("listed");
        QTest::newRow("clean") << QByteArray("45,a\n") << QStringList{} << 0
                               << QByteArray("Script check: no problems found");
        // A line whose command does not parse runs as a comment. Without --strict this is only a
        // warning, and the status stays 0.
        QTest::newRow("a warning") << QByteArray("45,a\n450,x\n") << QStringList{} << 0
                                   << QByteArray("script.inp:2: warning: runs as a comment");
        // The same warning under --strict becomes status 3, and the check's closing line counts 0
        // errors and 1 warning.
        QTest::newRow("a warning, strict") << QByteArray("45,a\n450,x\n") << QStringList{"--strict"}
                                           << 3 << QByteArray("Script check: 0 errors, 1 warning");
        // Another kind of warning, from an increment inside a repeat of three. Under --strict it
        // also gives status 3.
        QTest::newRow("an increment reaching the command number, strict")
            << QByteArray("*3,A\n+1,;254,Y\n:A\n") << QStringList{"--strict"} << 3
            << QByteArray("script.inp:2: warning: an increment reaches the command number");
        // A repeat naming a label X that is not there is an error, so the status is 3 even without
        // --strict.
        QTest::newRow("an error") << QByteArray("*2,X\n45\n") << QStringList{} << 3
                                  << QByteArray("script.inp:1: error: ** Invalid repeat command");
    }

    void checkOnly() {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QByteArray, listed);
        // No port given and none needed.
        const RunResult result =
            run(QStringList{"--check"} + options + QStringList{writeScript(script)});
        QCOMPARE(result.exitCode, status);
        QVERIFY2(result.err.contains(listed), result.err.constData());
        // The simulator is running, but --check must not send it anything.
        QCOMPARE(sim_->requestCount(), 0);
    }

    // The runner reads a script of the window's size and no more, from a file or a pipe.
    void scriptSizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("piped");
        QTest::addColumn<int>("status");
        // A script of exactly MaxScriptFileBytes passes the check. One byte more is refused,
        // whether it comes from a file or from standard input.
        QTest::newRow("file at the limit") << script::MaxScriptFileBytes << false << 0;
        QTest::newRow("file over the limit") << script::MaxScriptFileBytes + 1 << false << 3;
        QTest::newRow("pipe over the limit") << script::MaxScriptFileBytes + 1 << true << 3;
    }

    void scriptSizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, piped);
        QFETCH(int, status);
        // Description lines of a kilobyte each, which the check passes over.
        const QByteArray line = '@' + QByteArray(1022, 'x') + '\n';
        // Whole 1024-byte lines are added up to size - 1 at most, then one last '@' line pads to
        // exactly size bytes. At the limit of 8,388,608 this gives 8191 full lines and a last line
        // of 1024 bytes; one byte over gives 8192 full lines and a lone '@'.
        QByteArray script = line.repeated(int((size - 1) / line.size()));
        script += '@' + QByteArray(int(size - script.size() - 1), 'y');
        QCOMPARE(qint64(script.size()), size);
        QProcess process;
        // For a pipe, the script path is /dev/stdin and the bytes are written to the process.
        // Closing the write channel ends standard input in both cases.
        start(process, {"--check", piped ? QStringLiteral("/dev/stdin") : writeScript(script)});
        if (piped) {
            process.write(script);
        }
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        QCOMPARE(process.exitCode(), status);
        // Only a refusal is checked for the message, which must give the limit in bytes.
        if (status != 0) {
            QVERIFY2(process.readAllStandardError().contains(
                         "it holds more than the 8,388,608 bytes it may have"),
                     "the refusal names the limit");
        }
    }

    // Each row names an output that cannot be made: one in a folder that does not exist, one that
    // is an existing directory, or one under /proc.
    void unwritableOutputs_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("report in a missing folder")
            << QStringList{"--report", "/no/such/dir/r.xml"};
        QTest::newRow("report is a directory") << QStringList{"--report", "/tmp"};
        QTest::newRow("report in /proc") << QStringList{"--report", "/proc/r.xml"};
        QTest::newRow("summary in a missing folder")
            << QStringList{"--summary-json", "/no/such/dir/s.json"};
        QTest::newRow("log is a directory") << QStringList{"--log", "/tmp"};
    }

    void unwritableOutputs() {
        QFETCH(QStringList, options);
        const RunResult result = run(QStringList{"--port", sim_->portPath()} + options +
                                     QStringList{writeScript("45,a\n")});
        // An output that cannot be opened gives status 64, and it is found before the port is
        // used, so no request reaches the simulator.
        QCOMPARE(result.exitCode, 64);
        QCOMPARE(sim_->requestCount(), 0);
    }

    // On a full file system no report, summary or log is left empty or torn, an earlier one
    // neither (it would pass for this run's): each file is named with the reason, so is a
    // trace that could not be written, and the run exits 64. The same for the report's
    // spool files on a full temporary folder.
    void fullDisk_data() {
        QTest::addColumn<bool>("earlier");    // files of those names are there before
        QTest::addColumn<bool>("spoolOnly");  // only the temporary folder is full
        QTest::newRow("no earlier files") << false << false;
        QTest::newRow("earlier files") << true << false;
        QTest::newRow("spool files") << false << true;
    }

    void fullDisk() {
        QFETCH(bool, earlier);
        QFETCH(bool, spoolOnly);
        testsupport::FullDisk disk;
        REQUIRE_FULL_DISK(disk, 16);
        // With spoolOnly, the outputs go to the test folder and only TMPDIR points at the full
        // disk. Otherwise the outputs themselves are on the full disk and TMPDIR points at the
        // test folder.
        const QString folder = spoolOnly ? dir_.path() : disk.path();
        const QStringList names{"r.xml", "s.json", "l.log"};
        const QString trace = QDir(folder).filePath(QStringLiteral("t.trace"));
        // Removing the trace and the outputs left by an earlier row means that whatever is found
        // afterwards was left by this run.
        QFile::remove(trace);
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name);
            QFile::remove(path);
            if (earlier) {
                // Links to files kept aside: removing them makes no room.
                const QString kept = QDir(folder).filePath(QStringLiteral("kept-") + name);
                QFile f(kept);
                // The kept file is written before the disk is filled, so an earlier output exists
                // when space runs out.
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write("earlier\n") > 0);
                f.close();
                QCOMPARE(::link(QFile::encodeName(kept).constData(),
                                QFile::encodeName(path).constData()),
                         0);
            }
        }
        // The disk is filled only after every file the setup needs has been made.
        QVERIFY(disk.fill());

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), spoolOnly ? disk.path() : dir_.path());
        process.setProcessEnvironment(env);
        QStringList arguments{"--port", sim_->portPath(), "--no-pause"};
        // Options and names pair up by index: --report r.xml, --summary-json s.json, --log l.log.
        const QStringList options{"--report", "--summary-json", "--log"};
        for (int k = 0; k < names.size(); ++k) {
            arguments << options[k] << QDir(folder).filePath(names[k]);
        }
        // A trace is asked for only when the outputs themselves are on the full disk.
        if (!spoolOnly) {
            arguments << "--trace" << trace;
        }
        start(process, arguments << writeScript("74\n45,abc\n"));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 64);
        // The exit status also ends a line on standard error.
        QVERIFY2(err.contains(", exit 64\n"), err.constData());
        if (spoolOnly) {
            const QString report = QDir(folder).filePath(QStringLiteral("r.xml"));
            // With only the spool folder full, the report's message names its spool file on the
            // full disk and says no file was made, and no report is left at its path.
            QVERIFY2(err.contains(
                         ("cannot write " + report + ": its spool file " + disk.path()).toUtf8()),
                     err.constData());
            QVERIFY(err.contains(": No space left on device (no file was made)"));
            QVERIFY(!QFile::exists(report));
            // The summary and the log were written, and say so.
            QFile summary(QDir(folder).filePath(QStringLiteral("s.json")));
            QVERIFY(summary.open(QIODevice::ReadOnly));
            // The summary written in this case records exit 64.
            QCOMPARE(QJsonDocument::fromJson(summary.readAll()).object().value("exit").toInt(), 64);
            return;
        }
        // Each of the three outputs must be named with the reason, and with whether an earlier
        // file was removed or none was made. No file may be left at its path.
        for (const QString& name : names) {
            const QString path = disk.file(name);
            const QByteArray said =
                "cannot write " + path.toUtf8() + ": No space left on device (" +
                (earlier ? "the earlier file was removed" : "no file was made") + ")";
            QVERIFY2(err.contains(said), (said + " not in: " + err).constData());
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        }
        // The trace's failure is reported as well, with the same reason.
        QVERIFY(err.contains(
            ("cannot write the trace file " + trace + ": No space left on device").toUtf8()));
    }

    // The rows cover a clean line, wait bytes before each answer, noise before the frame, and
    // answers that never come.
    void traceLinesUpWithThePrinters_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("clean line") << QString();
        QTest::newRow("wait bytes before each answer") << QStringLiteral("wait-bytes");
        QTest::newRow("garbage before the frame") << QStringLiteral("garbage-before");
        QTest::newRow("no answer, twice") << QStringLiteral("no-answer");
    }

    void traceLinesUpWithThePrinters() {
        QFETCH(QString, setup);
        if (setup == QLatin1String("wait-bytes")) {
            sim_->setWaitBytes(20, 50);
        } else if (setup == QLatin1String("garbage-before")) {
            sim_->setFault(fpsim::Fault::GarbageBefore);
        } else if (setup == QLatin1String("no-answer")) {
            sim_->setFault(fpsim::Fault::NoAnswer);
        }
        // This run's own trace, and the simulator's trace of the same exchange.
        const QString ours = file(QStringLiteral("ours.trace"));
        const QString printers = file(QStringLiteral("printer.trace"));
        QFile::remove(ours);
        QFile::remove(printers);
        // The printer side is traced only for the length of this run.
        QVERIFY(sim_->setTraceFile(printers));
        run({"--port", sim_->portPath(), "--trace", ours, writeScript("45,abc\n74\n")});
        sim_->setTraceFile(QString());

        // Lines with bytes, by direction: "TX" or "RX" and the hexadecimal bytes.
        struct Lines {
            // The byte strings of the TX and RX lines, in order. tx also collects every line that
            // does not match the format, so an unreadable line breaks the comparison.
            QStringList tx, rx;
            // The timestamp of every line that matches, whether it has bytes or not.
            QStringList times;
        };
        auto read = [](const QString& path) {
            Lines lines;
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            // A line is a date and time with milliseconds, TX or RX, zero or more two-digit
            // upper-case hex bytes, and an optional note in brackets after two spaces.
            const QRegularExpression format(QStringLiteral(
                R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) (TX|RX)((?: [0-9A-F]{2})*)(?:  \(.*\))?$)"));
            for (const QByteArray& raw : f.readAll().split('\n')) {
                if (raw.isEmpty()) {
                    continue;
                }
                const auto m = format.match(QString::fromUtf8(raw));
                if (!m.hasMatch()) {
                    lines.tx << QStringLiteral("unreadable: ") + raw;
                    continue;
                }
                lines.times << m.captured(1);
                // A line with no bytes adds its time but no entry, so notes alone do not upset the
                // pairing.
                if (!m.captured(3).isEmpty()) {
                    (m.captured(2) == QLatin1String("TX") ? lines.tx : lines.rx) << m.captured(3);
                }
            }
            return lines;
        };
        const Lines link = read(ours);
        const Lines printer = read(printers);
        QVERIFY(!link.tx.isEmpty());
        // What we sent is what the printer read, and the other way round, whatever noise or
        // silence the row sets up.
        QCOMPARE(link.tx, printer.rx);
        QCOMPARE(link.rx, printer.tx);
        // Timestamps in this fixed-width format sort as strings in time order, so is_sorted checks
        // that the trace never goes back in time.
        QVERIFY(std::is_sorted(link.times.begin(), link.times.end()));
    }

    // An unknown option or a value given to --version gives status 64, while --help and --version
    // exit 0.
    void badCommandLineAndHelp() {
        QCOMPARE(run({"--bogus"}).exitCode, 64);
        const RunResult help = run({"--help"});
        QCOMPARE(help.exitCode, 0);
        // The help text lists exit status 4 for a stop by SIGINT or SIGTERM.
        QVERIFY(help.out.contains("  4   stopped by SIGINT or SIGTERM"));
        const RunResult version = run({"--version"});
        QCOMPARE(version.exitCode, 0);
        // --version prints the program's name and VersionText on one line.
        QCOMPARE(version.out, QByteArray("tarvik-run ") + toolkit::VersionText() + "\n");
        QCOMPARE(run({"--version=1"}).exitCode, 64);
    }
};

// No window is shown, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
