// tarvik-run with limits beside its script: exit status, measurement lines on standard
// output and in --log, test cases in the report and the "measurements" of the JSON
// summary, against the simulated printer (which echoes the request data).

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "records/StationRecord.h"
#include "sim/Simulator.h"
#include "support/Programs.h"
#include "support/RunnerTest.h"

namespace {

using RunResult = testsupport::ProgramResult;
using testsupport::RunTarvikRun;

// The measurement test cases of a report: "name (line N)" -> "outcome/failure".
QStringList MeasurementCases(const QString& path) {
    QStringList cases;
    QFile file(path);
    // A report that cannot be opened, or cannot be parsed, yields a single marker entry instead of
    // the list, so the comparison fails and says why.
    if (!file.open(QIODevice::ReadOnly)) {
        return {"no report"};
    }
    QXmlStreamReader xml(&file);
    QString name;
    QString outcome;
    // name, outcome and failure describe the testcase being read, and they are reset at each
    // testcase start.
    bool failure = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("testcase")) {
            name = xml.attributes().value("name").toString();
            outcome.clear();
            failure = false;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("property") &&
                   xml.attributes().value("name") == QLatin1String("outcome")) {
            outcome = xml.attributes().value("value").toString();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("failure")) {
            // A failure counts only if its type is measurement.
            failure = xml.attributes().value("type") == QLatin1String("measurement");
        } else if (xml.isEndElement() && xml.name() == QLatin1String("testcase") &&
                   !outcome.isEmpty()) {
            cases << name + QLatin1Char(' ') + outcome + (failure ? "/failure" : "");
        }
    }
    if (xml.hasError()) {
        return {"malformed report"};
    }
    return cases;
}

}  // namespace

// Runs tarvik-run with limits for its script and checks how answers become measurement outcomes:
// in the exit status, the report, the JSON summary, the results database and the log.
class TestRunnerLimits : public testsupport::RunnerTest {
    Q_OBJECT

private slots:
    // The shared folder is emptied before each row. Limits beside a script are found by name, so a
    // file left by an earlier row would otherwise be read.
    void init() {
        QVERIFY(dir_.isValid());
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) {
            QFile::remove(dir_.filePath(name));
        }
        startSimulator();
    }
    void cleanup() { sim_.reset(); }

    // NAME.limits beside NAME.inp is read by itself.
    void outcomes_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("cases");
        QTest::addColumn<QStringList>("outcomes");  // of the JSON summary, "name/pass/outcome"
        QTest::addColumn<int>("requests");

        // 5.02 lies inside 4.5..5.5. 4.55 is inside too, but within the 0.1 margin of 4.5, so it
        // is marginal, and the run still exits 0.
        QTest::newRow("pass and marginal")
            << QByteArray("45,5.02\n45,4.55\n")
            << QByteArray(
                   "1:45 v field 1 in 4.5..5.5 unit V\n2:45 w field 1 in 4.5..5.5 margin "
                   "0.1\n")
            << 0 << QStringList{"v (line 1) pass", "w (line 2) marginal"}
            << QStringList{"v/1/pass", "w/1/marginal"} << 2;
        // 9 is outside 0..5, and the data 9,x has no third field. Both fail, and the run exits 1.
        QTest::newRow("a fail and a missing field fail the run")
            << QByteArray("45,9,x\n")
            << QByteArray("1:45 v field 1 in 0..5\n1:45 third field 3 = x\n") << 1
            << QStringList{"v (line 1) fail/failure", "third (line 1) not_measured/failure"}
            << QStringList{"v/1/fail", "third/1/not_measured"} << 1;
        QTest::newRow("passes of a repeat block")
            << QByteArray("*2,A\n+1;91,SN08\n+1;92,SN08\n:A\n")
            << QByteArray("3:92 serial field 1 readback 2\n") << 0
            << QStringList{"serial (line 3) pass", "serial (line 3) [2] pass"}
            << QStringList{"serial/1/pass", "serial/2/pass"} << 4;
        QTest::newRow("a critical failure stops the run")
            << QByteArray("45,1\n45,9\n45,2\n")
            << QByteArray("2:45 b field 1 in 0..5 critical\n3:45 c field 1 in 0..5\n") << 1
            << QStringList{"b (line 2) fail/failure"} << QStringList{"b/1/fail"} << 2;
        QTest::newRow("limits that no longer fit: nothing sent")
            << QByteArray("45,1\n46,2\n") << QByteArray("2:45 b field 1 = 2\n") << 3
            << QStringList() << QStringList() << 0;
    }

    void outcomes() {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, limits);
        QFETCH(int, status);
        QFETCH(QStringList, cases);
        QFETCH(QStringList, outcomes);
        QFETCH(int, requests);

        // The names line.inp and line.limits let the limits be found beside the script without
        // --limits.
        const QString scriptPath = writeFile(QStringLiteral("line.inp"), script);
        writeFile(QStringLiteral("line.limits"), limits);
        const QString report = dir_.filePath(QStringLiteral("report.xml"));
        const QString summary = dir_.filePath(QStringLiteral("summary.json"));
        const QString log = dir_.filePath(QStringLiteral("run.log"));
        // --results records the run in a station database, which is read back below.
        const QString results = dir_.filePath(QStringLiteral("results.sqlite"));
        const RunResult result = RunTarvikRun({"--port", sim_->portPath(), "--no-pause", "--report",
                                               report, "--summary-json", summary, "--log", log,
                                               "--results", results, scriptPath});
        QCOMPARE(result.exitCode, status);
        QCOMPARE(sim_->requestCount(), requests);
        // A refused limits file leaves only the message to check, and it names the file, its line
        // and both command numbers.
        if (status == 3) {
            QVERIFY2(result.err.contains("line.limits:1: error: script line 2 sends command 46, "
                                         "not 45"),
                     result.err.constData());
            return;
        }
        QCOMPARE(MeasurementCases(report), cases);
        QFile json(summary);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
        QStringList got;
        // Each summary entry becomes name/pass/outcome, where pass is the pass of the repeat.
        // Every entry must also carry line, value, unit, low and high.
        for (const QJsonValue& v : o.value("measurements").toArray()) {
            const QJsonObject m = v.toObject();
            got << QStringLiteral("%1/%2/%3")
                       .arg(m.value("name").toString())
                       .arg(m.value("pass").toInt())
                       .arg(m.value("outcome").toString());
            QVERIFY(m.contains("line") && m.contains("value") && m.contains("unit") &&
                    m.contains("low") && m.contains("high"));
        }
        QCOMPARE(got, outcomes);
        // The run's record holds the same measurements, in its details.
        {
            records::StationRecord station;
            QString error;
            QVERIFY2(station.open(results, &error), qPrintable(error));
            QSqlQuery q(station.database());
            // The runs table must hold a row, and its details column is JSON whose measurements
            // equal the summary's.
            QVERIFY(q.exec(QStringLiteral("SELECT details FROM runs")) && q.next());
            const QJsonObject details =
                QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
            QCOMPARE(details.value("measurements").toArray(), o.value("measurements").toArray());
        }
        // Each measurement line follows its response line, on standard output and in --log.
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray logged = logFile.readAll();
        // Measurement lines are counted by the two spaces and bracket they carry, one for each
        // summary entry.
        const int lines = static_cast<int>(logged.count("  [")) - 0;
        QCOMPARE(lines, static_cast<int>(outcomes.size()));
        // The first line's data is echoed after the response prefix on standard output; for
        // "45,5.02", mid(3) is "5.02". A script opening with a repeat line is not checked this
        // way.
        QVERIFY(result.out.contains("\n<- [80,80,80,80,80,80](0,0),\"" +
                                    script.split('\n')[0].mid(3) + "\"\n") ||
                script.startsWith('*'));
        // Only the critical row checks the stop message and that the summary records exit 1.
        if (QTest::currentDataTag() == QByteArray("a critical failure stops the run")) {
            QVERIFY(
                logged.contains("** Critical limit b failed on line 2, the run stops\r\n"
                                "Script cancelled !!!\r\n"));
            QCOMPARE(o.value("exit").toInt(), 1);
        }
    }

    // The values of one measurement in the summary: numbers where the limits are numbers,
    // null where nothing was measured.
    void summaryValues() {
        const QString scriptPath = writeFile(QStringLiteral("values.inp"), "45,5.02\n45,x\n");
        // The limits have a name unlike the script's, so --limits must name them.
        const QString limitsPath = writeFile(QStringLiteral("other.limits"),
                                             "1:45 v field 1 in 4.5..5.5 unit V\n"
                                             "2:45 gone field 2 = y\n");
        const QString summary = dir_.filePath(QStringLiteral("values.json"));
        const RunResult result = RunTarvikRun({"--port", sim_->portPath(), "--limits", limitsPath,
                                               "--summary-json", summary, scriptPath});
        QCOMPARE(result.exitCode, 1);
        // Both limits count as measured, and only the missing field 2 of the answer "x" fails.
        QVERIFY(result.err.contains("measured 2 (failed 1, marginal 0)"));
        QFile json(summary);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonArray list =
            QJsonDocument::fromJson(json.readAll()).object().value("measurements").toArray();
        QCOMPARE(list.size(), 2);
        const QJsonObject v = list[0].toObject();
        // The value is kept as the answer's text, while low and high are numbers.
        QCOMPARE(v.value("value").toString(), QStringLiteral("5.02"));
        QCOMPARE(v.value("unit").toString(), QStringLiteral("V"));
        QCOMPARE(v.value("low").toDouble(), 4.5);
        QCOMPARE(v.value("high").toDouble(), 5.5);
        QCOMPARE(v.value("line").toInt(), 1);
        const QJsonObject gone = list[1].toObject();
        // With nothing measured, value is null. An "=" limit has no range, so low is null and the
        // test is kept in expected.
        QVERIFY(gone.value("value").isNull());
        QVERIFY(gone.value("low").isNull());
        QCOMPARE(gone.value("expected").toString(), QStringLiteral("= y"));
        QCOMPARE(gone.value("outcome").toString(), QStringLiteral("not_measured"));
    }

    // --check reads the limits with the script; a limits file named and missing is an error.
    void check_data() {
        QTest::addColumn<QByteArray>("limits");  // empty: none beside the script
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("err");

        QTest::newRow("fits") << QByteArray("2:46 a field 1 = b\n") << QStringList() << 0
                              << QByteArrayList{"Limits check: 1 limits fit the script"};
        // The "#" line is skipped. Each error names its line in the limits file (a bad regular
        // expression, a wrong command, a reversed range), and a count closes the list.
        QTest::newRow("errors with their lines")
            << QByteArray(
                   "# head\n2:46 a field 1 ~ [\n1:46 b field 1 = b\n3:46 c field 1 in 2..1\n")
            << QStringList() << 3
            << QByteArrayList{"check.limits:2: error: bad regular expression \"[\"",
                              "check.limits:3: error: script line 1 sends command 45, not 46",
                              "check.limits:4: error: the range's low 2 is above its high 1",
                              "Limits check: 3 errors"};
        // A file named with --limits that is missing gives status 3, even under --check.
        QTest::newRow("named and missing")
            << QByteArray() << QStringList{"--limits", "/no/such.limits"} << 3
            << QByteArrayList{"tarvik-run: limits: Cannot open file /no/such.limits"};
    }

    void check() {
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QByteArrayList, err);
        const QString scriptPath = writeFile(QStringLiteral("check.inp"), "45,a\n46,b\n");
        // check.limits is written beside check.inp only when the row has limits, which init's
        // cleanup lets mean none at all.
        if (!limits.isEmpty()) {
            writeFile(QStringLiteral("check.limits"), limits);
        }
        const RunResult result =
            RunTarvikRun(QStringList{"--check"} + options + QStringList{scriptPath});
        QCOMPARE(result.exitCode, status);
        for (const QByteArray& line : err) {
            QVERIFY2(result.err.contains(line), result.err.constData());
        }
        QCOMPARE(sim_->requestCount(), 0);
    }

    // Every example script logs as before; with a limit on each command, its log is the
    // same with a measurement line after each response line.
    void examplesLogUnchanged_data() {
        QTest::addColumn<QString>("file");
        // Each example script in the examples folder becomes one row.
        for (const char* name :
             {"tour.inp", "serial-numbers.inp", "clock.inp", "red-lines.inp", "measure.inp"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void examplesLogUnchanged() {
        QFETCH(QString, file);
        QFile source(QFINDTESTDATA("../examples/" + file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const QString scriptPath = writeFile(file, bytes);
        QByteArray limits;
        // One time limit is built for each command line, numbered by its script line.
        const QList<QByteArray> lines = bytes.split('\n');
        for (int k = 0; k < lines.size(); ++k) {
            const QByteArray line = lines[k].trimmed();
            const int semicolon = static_cast<int>(line.indexOf(';'));
            // The command number is 61 for a '$' line, the number after the semicolon on a '+'
            // line, and otherwise the text before the first comma. For example, "+1;47,SN09" on
            // the third line gives the limit "3:47 t time <= 60000".
            const QByteArray number = line.startsWith('$')   ? QByteArray("61")
                                      : line.startsWith('+') ? line.mid(semicolon + 1).split(',')[0]
                                                             : line.split(',')[0];
            bool ok = false;
            const int command = number.toInt(&ok);
            // Lines that are not numbers, such as "@", "*", ":" or "#" lines, fail toInt. Numbers
            // below 32 get no limit either.
            if (ok && command >= 32) {
                limits += QByteArray::number(k + 1) + ':' + number + " t time <= 60000\n";
            }
        }
        // Command 48 answers with an error, so examples that send it fail in both runs alike.
        sim_->setErrorCommand(48);
        auto run = [&](const QStringList& extra) {
            // Each run from the example as written: a run may keep its numbers in the file.
            writeFile(file, bytes);
            const QString log = dir_.filePath(QStringLiteral("example.log"));
            const RunResult result =
                // The script is left as it is, so that both runs send the same numbers.
                RunTarvikRun(QStringList{"--port", sim_->portPath(), "--no-pause", "--keep-script",
                                         "--log", log} +
                             extra + QStringList{scriptPath});
            QFile f(log);
            f.open(QIODevice::ReadOnly);
            QList<QByteArray> out;
            for (QByteArray line : f.readAll().split('\n')) {
                // The clock lines hold the time of day (the two runs may straddle a
                // minute), the last line the run's length.
                if (line.startsWith("$$ ") || line.startsWith("-> 61,") ||
                    line.startsWith("Script execution time")) {
                    // Cutting these lines to ten characters keeps the changing time out of the
                    // comparison.
                    line = line.left(10);
                }
                out << line;
            }
            return qMakePair(result.exitCode, out);
        };
        const auto plain = run({});
        // The example may fail with status 1, but it must not be refused or lose its printer.
        QVERIFY(plain.first == 0 || plain.first == 1);
        const auto measured =
            run({"--limits", writeFile(QStringLiteral("example.limits"), limits)});
        // A 60-second limit on each command's time must not change the status.
        QCOMPARE(measured.first, plain.first);
        QList<QByteArray> without;
        int measurements = 0;
        for (const QByteArray& line : measured.second) {
            // Every measurement line is a passing t within 0..60000. Removing them must leave
            // exactly the plain run's log.
            if (line.startsWith("t = ") && line.contains("  [0..60000]  PASS")) {
                ++measurements;
            } else {
                without << line;
            }
        }
        QCOMPARE(without, plain.second);
        QVERIFY(measurements > 0);
    }
};

// No window is shown, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestRunnerLimits)
#include "test_runner_limits.moc"
