// tarvik-run's records end to end: the program run against simulated printers on real
// pseudo-terminals, its station database read back with SQL, and a real PostgreSQL
// server as the line's database, stopped and started under the station.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "records/LineDatabase.h"
#include "records/StationRecord.h"
#include "sim/Simulator.h"
#include "support/PgServer.h"
#include "support/Programs.h"
#include "support/RunnerTest.h"
#include "support/SimLink.h"
#include "support/SqlCount.h"

namespace {

using testsupport::WaitForText;
// One timeout bounds every wait in these tests: output from the runner, the polled counts in the
// station file, and the process finishing.
constexpr int kRunTimeoutMs = testsupport::ProgramTimeoutMs;

}  // namespace

// Each test starts tarvik-run as a child process against simulated printers, then opens the
// station file or the line database with SQL to check what was written; the PostgreSQL server and
// the database counter are shared by all tests in the process.
class TestRunnerRecords : public testsupport::RunnerTest {
    Q_OBJECT

private:
    // The line's PostgreSQL server. initTestCase starts it and init starts it again before each
    // test, because some tests stop it (claimsNeedTheLine ends with it stopped) and the next test
    // still needs a reachable line.
    PgServer pg_;
    // Counts databases made by newLineUrl and is never reset, so each test gets a fresh, empty
    // line database even though the server is shared.
    int databases_ = 0;

    using Result = testsupport::ProgramResult;

    // Reads the runner's standard error into seen until text has appeared n times. Because seen
    // keeps everything read so far, callers pass a running total, such as printer for the
    // printer-th "waiting for a printer".
    static bool waitForCount(QProcess& process, QByteArray* seen, const QByteArray& text, int n) {
        return WaitForText(process, QProcess::StandardError, text, seen, n);
    }

    // Returns a heap LineDatabase that the caller owns; callers wrap it in unique_ptr. A failed
    // connect is only logged, so a caller that needs the connection checks it itself
    // (stopWhileSendingABacklog calls isConnected).
    static records::LineDatabase* connectLine(const QString& url) {
        auto* line = new records::LineDatabase;
        records::LineAddress address;
        QString error;
        records::ParseLineUrl(url, &address, &error);
        line->setAddress(address);
        if (!line->connect(&error)) {
            qWarning() << error;
        }
        return line;
    }

    // Creates a new database on pg_ and returns its URL, or an empty string after a warning if it
    // cannot. The first call in the process makes "line1", the second "line2".
    QString newLineUrl() {
        const QString name = QStringLiteral("line%1").arg(++databases_);
        QString error;
        if (!pg_.createDatabase(name, &error)) {
            qWarning() << error;
            return QString();
        }
        return pg_.url(name);
    }

private slots:
    // Checks the temporary folder from RunnerTest and brings up the line's server once for the
    // whole case.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QString error;
        QVERIFY2(pg_.start(&error), qPrintable(error));
    }
    // Restarts the server before each test in case the previous test left it stopped.
    void init() {
        QString error;
        QVERIFY2(pg_.start(&error), qPrintable(error));
    }

    // Without --results the run goes to the user's data folder; --no-results writes
    // nothing; a results database that cannot be written stops the run before the port.
    void whereRunsAreRecorded() {
        // Each run here uses a one-command script against a simulator reached by its port path.
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        const QString script = writeFile(QStringLiteral("where.inp"), "45,a\n");
        // The default place is derived from XDG_DATA_HOME. The check on the next line makes sure
        // the test never looks for the file at the root of the filesystem.
        const QString defaultPath =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/tarvik/results.sqlite");
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
        // Removing any earlier file means that its existence after the run proves this run created
        // it.
        QFile::remove(defaultPath);
        QCOMPARE(run({"--port", sim.portPath(), "--no-pause", script}).exitCode, 0);
        QVERIFY(QFile::exists(defaultPath));
        // With --no-results the file is not written, so the count below is still one run: the
        // first run's only.
        QCOMPARE(run({"--port", sim.portPath(), "--no-pause", "--no-results", script}).exitCode, 0);
        {
            // The scope closes the station file before the next run opens it.
            records::StationRecord station;
            QVERIFY(station.open(defaultPath, &error));
            QCOMPARE(Count(station.database(), QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
        }
        // Comparing the printer's request count before and after proves that the failing run sent
        // nothing to the printer.
        const int before = sim.requestCount();
        // A path under /proc cannot hold a new file, so opening the results database fails; the
        // expected outcome is exit 64 with a message naming the results database.
        const Result bad = run({"--port", sim.portPath(), "--no-pause", "--results",
                                QStringLiteral("/proc/tarvik/results.sqlite"), script});
        QCOMPARE(bad.exitCode, 64);
        QVERIFY2(bad.err.contains("results database"), bad.err.constData());
        QCOMPARE(sim.requestCount(), before);
    }

    // Every Z-report of an audit is in its record, whether or not a summary file takes the
    // rows too (both read them back from the audit's spool).
    void auditRowsAreRecorded_data() {
        // True adds --summary-json, so both ways of reading the audit's rows are exercised against
        // the same record.
        QTest::addColumn<bool>("summaryFile");
        QTest::newRow("record and summary file") << true;
        QTest::newRow("record alone") << false;
    }
    void auditRowsAreRecorded() {
        QFETCH(bool, summaryFile);
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        fpsim::JournalOptions journal;
        // Z-report 2 of the simulated journal is made to differ; the loop below expects "differs"
        // and "not equal" for z == 2 and matches for the others.
        journal.alteredZ = 2;
        sim.setJournal(journal);
        const QString results =
            file(QStringLiteral("audit-%1.sqlite").arg(summaryFile ? "summary" : "alone"));
        // Audits Z-reports 1 to 4 and asks for the printer's own verdict, which fills the
        // printer_verdict column.
        QStringList arguments{"--port", sim.portPath(),      "--audit-journal",
                              "Z1-4",   "--printer-verdict", "--results",
                              results};
        if (summaryFile) {
            arguments << "--summary-json" << file(QStringLiteral("audit.json"));
        }
        // Exit 1 because one audited Z-report differs.
        QCOMPARE(run(arguments).exitCode, 1);

        records::StationRecord station;
        QVERIFY2(station.open(results, &error), qPrintable(error));
        QSqlQuery q(station.database());
        // The join repeats the run's kind and counters on every audit row, so each row also checks
        // its run.
        QVERIFY(q.exec(QStringLiteral(
            "SELECT a.seq, a.z, a.verdict, a.stored_digest, a.printer_verdict, a.lines, "
            "r.kind, r.finished, r.sent, r.passed FROM audit_rows a JOIN runs r "
            "ON r.run_id = a.run_id ORDER BY a.seq")));
        // rows doubles as the expected position: the n-th row read, in seq order, must have seq n
        // and cover Z-report n.
        int rows = 0;
        while (q.next()) {
            ++rows;
            const int z = q.value(1).toInt();
            QCOMPARE(q.value(0).toInt(), rows);
            QCOMPARE(z, rows);
            QCOMPARE(q.value(2).toString(),
                     z == 2 ? QStringLiteral("differs") : QStringLiteral("matches"));
            QCOMPARE(q.value(3).toString(),
                     QString::fromLatin1(sim.journal().zReport(z)->storedDigest));
            QCOMPARE(q.value(4).toString(),
                     z == 2 ? QStringLiteral("not equal") : QStringLiteral("correct"));
            QVERIFY(q.value(5).toInt() > 0);
            QCOMPARE(q.value(6).toString(), QStringLiteral("audit"));
            // The run is finished, with 4 Z-reports sent and 3 passed, since Z-report 2 failed.
            QCOMPARE(q.value(7).toInt(), 1);
            QCOMPARE(q.value(8).toInt(), 4);
            QCOMPARE(q.value(9).toInt(), 3);
        }
        // Exactly four rows, so the loop ran once per audited Z-report and no more.
        QCOMPARE(rows, 4);
    }

    // An audit killed half-way keeps in its record, unfinished, the Z-reports it had done,
    // in a consistent file.
    void killedAuditKeepsItsRows() {
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        // A 20 ms delay on each answer slows the audit enough that the kill lands before every
        // Z-report is done.
        sim.setAnswerDelay(20);
        const QString results = file(QStringLiteral("killed-audit.sqlite"));
        QProcess process;
        start(process, {"--port", sim.portPath(), "--audit-journal", "all", "--results", results},
              true);
        QByteArray out;
        // The trailing space keeps "Z30" and similar from matching; this waits until the third
        // Z-report's line is on standard output.
        QVERIFY(WaitForText(process, QProcess::StandardOutput, "Z3 ", &out));
        {
            // A second reader opens the file while the runner still writes to it and waits until
            // at least three rows are committed. The scope closes the reader before the kill.
            records::StationRecord watch;
            QVERIFY2(watch.open(results, &error), qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(
                Count(watch.database(), QStringLiteral("SELECT COUNT(*) FROM audit_rows")) >= 3,
                kRunTimeoutMs);
        }
        // The process must still be running, or the kill would find the audit already complete and
        // prove nothing.
        QCOMPARE(process.state(), QProcess::Running);
        process.kill();
        QVERIFY(process.waitForFinished());

        records::StationRecord station;
        QVERIFY2(station.open(results, &error), qPrintable(error));
        QSqlDatabase& db = station.database();
        // The SQLite integrity check reports "ok" only when the file survived the kill intact.
        QCOMPARE(IntegrityCheck(db), QStringLiteral("ok"));
        QCOMPARE(Count(db, QStringLiteral("SELECT COUNT(*) FROM runs WHERE finished = 0 AND "
                                          "kind = 'audit'")),
                 1);
        const int rows = Count(db, QStringLiteral("SELECT COUNT(*) FROM audit_rows"));
        // Fewer rows than the journal has Z-reports shows the audit really was cut short.
        QVERIFY(rows >= 3 && rows < sim.journal().zReports().size());
        // The first rows, in order, each with its Z-report's digest.
        QCOMPARE(Count(db, QStringLiteral("SELECT COUNT(*) FROM audit_rows WHERE seq = z AND "
                                          "verdict = 'matches'")),
                 rows);
    }

    // A station killed in the middle of a run leaves the run unfinished with the commands
    // it had sent, in a consistent file; the next run forwards it as it is. Killed at once
    // when a wait of the script starts, or while the printer is slow to answer (the lines
    // before are committed during that wait, with no later write to carry them).
    void killedRunStaysUnfinished_data() {
        // Each row gives the script, a delay on every printer answer, and the output that marks
        // when to kill.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("answerDelayMs");
        QTest::addColumn<QByteArray>("killAt");  // the output that says when; empty: once
                                                 // the file holds the lines
        QTest::newRow("in a wait of the script")
            << QByteArray("45,a\n46,b\n#600000\n47,c\n") << 0 << QByteArray("## Wait");
        // With answers held back 1500 ms, commands 45 and 46 pass while 47 is still waiting for
        // its answer when the kill comes.
        QTest::newRow("waiting for an answer")
            << QByteArray("45,a\n46,b\n47,c\n") << 1500 << QByteArray();
    }
    void killedRunStaysUnfinished() {
        QFETCH(QByteArray, script);
        QFETCH(int, answerDelayMs);
        QFETCH(QByteArray, killAt);
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        sim.setAnswerDelay(answerDelayMs);
        const QString results =
            file(QStringLiteral("killed-%1.sqlite").arg(QTest::currentDataTag()).replace(' ', '-'));
        QProcess process;
        start(process,
              {"--port", sim.portPath(), "--no-pause", "--results", results,
               writeFile(QStringLiteral("killed.inp"), script)},
              true);
        // readAll below then reads standard output, which carries both markers.
        process.setReadChannel(QProcess::StandardOutput);
        QByteArray out;
        const QByteArray seen = killAt.isEmpty() ? QByteArray("-> 45") : killAt;
        // Reads until the marker appears or a read wait times out; the check after the loop tells
        // the two apart.
        while (!out.contains(seen) && process.waitForReadyRead(kRunTimeoutMs)) {
            out += process.readAll();
        }
        QVERIFY(out.contains(seen));
        // In the slow-answer case, the file itself must show both passed commands before the kill,
        // because no later write would carry them.
        if (killAt.isEmpty()) {
            records::StationRecord watch;
            QVERIFY2(watch.open(results, &error), qPrintable(error));
            QTRY_COMPARE_WITH_TIMEOUT(
                Count(watch.database(),
                      QStringLiteral("SELECT COUNT(*) FROM commands WHERE verdict = 'passed'")),
                2, kRunTimeoutMs);
            QCOMPARE(process.state(), QProcess::Running);
        }
        process.kill();
        QVERIFY(process.waitForFinished());
        // Later runs against this simulator answer at once.
        sim.setAnswerDelay(0);

        records::StationRecord station;
        QVERIFY2(station.open(results, &error), qPrintable(error));
        QSqlDatabase& db = station.database();
        QCOMPARE(IntegrityCheck(db), QStringLiteral("ok"));
        // Exactly one run is unfinished with no exit status: the killed one.
        QCOMPARE(Count(db, QStringLiteral("SELECT COUNT(*) FROM runs WHERE finished = 0 AND "
                                          "exit_status IS NULL")),
                 1);
        QCOMPARE(
            Count(db, QStringLiteral("SELECT COUNT(*) FROM commands WHERE verdict = 'passed'")), 2);

        // A fresh line database and a short run with --line-db: that run forwards its own record
        // and the killed one, so the line holds two runs, one unfinished.
        const QString line = newLineUrl();
        QCOMPARE(run({"--port", sim.portPath(), "--no-pause", "--results", results, "--line-db",
                      line, writeFile(QStringLiteral("after.inp"), "45,a\n")})
                     .exitCode,
                 0);
        records::LineDatabase lineDb;
        records::LineAddress address;
        QVERIFY(records::ParseLineUrl(line, &address, &error));
        lineDb.setAddress(address);
        QVERIFY2(lineDb.connect(&error), qPrintable(error));
        QCOMPARE(Count(lineDb.database(), QStringLiteral("SELECT COUNT(*) FROM runs")), 2);
        QCOMPARE(Count(lineDb.database(), QStringLiteral("SELECT COUNT(*) FROM runs WHERE "
                                                         "finished = 0")),
                 1);
    }

    // A station loop killed while its second printer waits for an answer keeps the first
    // printer's run finished and the second's unfinished with the command it had answered,
    // each under its own run id, in a consistent file.
    void killedStationLoopKeepsItsPrinters() {
        // A published simulator has a port path that appears and disappears with setPresent, like
        // a printer plugged in and pulled out.
        fpsim::Simulator sim(PublishedSimulator());
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        const QString results = file(QStringLiteral("killed-loop.sqlite"));
        QProcess station;
        start(station,
              {"--port", sim.publishedPath(), "--station-loop", "--no-pause", "--station", "s1",
               "--results", results, writeFile(QStringLiteral("loop.inp"), "45,a\n46,b\n")},
              true);
        QByteArray err;
        // Printer 1 runs both commands, then is taken away, and the station must report waiting
        // before the second printer appears.
        QVERIFY2(waitForCount(station, &err, "printer 1 done", 1), err.constData());
        sim.setPresent(false);
        QVERIFY2(waitForCount(station, &err, "waiting for a printer", 1), err.constData());
        // The second printer answers after 1500 ms, so the station is still waiting on it when it
        // is killed.
        sim.setAnswerDelay(1500);
        QVERIFY(sim.setPresent(true, &error));
        {
            records::StationRecord watch;
            QVERIFY2(watch.open(results, &error), qPrintable(error));
            // Three commands in the file: both of printer 1's, plus the second printer's first.
            QTRY_COMPARE_WITH_TIMEOUT(
                Count(watch.database(), QStringLiteral("SELECT COUNT(*) FROM commands")), 3,
                kRunTimeoutMs);
        }
        // Still running, so the kill lands while the second printer's run is open.
        QCOMPARE(station.state(), QProcess::Running);
        station.kill();
        QVERIFY(station.waitForFinished());

        records::StationRecord stationDb;
        QVERIFY2(stationDb.open(results, &error), qPrintable(error));
        QSqlDatabase& db = stationDb.database();
        QCOMPARE(IntegrityCheck(db), QStringLiteral("ok"));
        QSqlQuery runs(db);
        // The subquery counts each run's passed commands; ordering by started puts printer 1's run
        // first.
        QVERIFY(runs.exec(QStringLiteral(
            "SELECT finished, exit_status, (SELECT COUNT(*) FROM commands c WHERE c.run_id = "
            "r.run_id AND c.verdict = 'passed') FROM runs r ORDER BY started")));
        QStringList got;
        while (runs.next()) {
            // Each run becomes "finished exit passed", with "-" for a null exit status, so the
            // expected list is "1 0 2" for printer 1 and "0 - 1" for the killed run.
            got << QStringLiteral("%1 %2 %3")
                       .arg(runs.value(0).toInt())
                       .arg(runs.value(1).isNull() ? QStringLiteral("-") : runs.value(1).toString())
                       .arg(runs.value(2).toInt());
        }
        QCOMPARE(got, (QStringList{"1 0 2", "0 - 1"}));
    }

    // Twenty printers through a station loop, the line database stopped for the first
    // ten: twenty runs at the station, exactly twenty on the line once it is back, none
    // twice after a second forwarding; the waiting runs are counted on standard error and
    // in the summary.
    void stationLoopStoresAndForwards() {
        fpsim::Simulator sim(PublishedSimulator());
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        // The database is created while the server is up; the server is then stopped so the first
        // printers' records cannot reach the line.
        const QString line = newLineUrl();
        const QString results = file(QStringLiteral("loop.sqlite"));
        QVERIFY2(pg_.stop(&error), qPrintable(error));
        QProcess station;
        start(station,
              {"--port", sim.publishedPath(), "--station-loop", "--no-pause", "--station", "s1",
               "--results", results, "--line-db", line, "--summary-json",
               file(QStringLiteral("loop.json")),
               writeFile(QStringLiteral("loop.inp"), "45,a\n46,b\n")},
              true);
        QByteArray err;
        constexpr int Printers = 20;
        for (int printer = 1; printer <= Printers; ++printer) {
            // With a count of 1, "printer 1 done" still does not match "printer 10 done", because
            // the digit after "printer 1" breaks the match.
            QVERIFY2(
                waitForCount(station, &err, "printer " + QByteArray::number(printer) + " done", 1),
                err.constData());
            // After the tenth printer the station reports ten waiting records. The server comes
            // back here, so printer 11 onward can forward.
            if (printer == 10) {
                QVERIFY2(err.contains("10 records wait for the line database"), err.constData());
                QVERIFY2(pg_.start(&error), qPrintable(error));
            }
            // Take the printer away, wait for the printer-th "waiting for a printer", and bring
            // the next one back, except after the last.
            sim.setPresent(false);
            // The station waits for the next printer once this one is done.
            QVERIFY2(waitForCount(station, &err, "waiting for a printer", printer),
                     err.constData());
            if (printer < Printers) {
                QVERIFY(sim.setPresent(true, &error));
            }
        }
        // SIGTERM ends the station loop between printers; the expected exit code is 0 because
        // every run passed.
        station.terminate();
        QVERIFY(station.waitForFinished(kRunTimeoutMs));
        QCOMPARE(station.exitCode(), 0);
        // One summary file per printer; the list is sorted by name, and index k is read as printer
        // k+1.
        const QStringList summaries =
            QDir(dir_.path()).entryList({QStringLiteral("loop-*.json")}, QDir::Files, QDir::Name);
        QCOMPARE(summaries.size(), Printers);
        // Reads a summary's pending_line_records value, or -1 if the key is missing or not a
        // number.
        auto pendingIn = [&](int k) {
            QFile f(dir_.filePath(summaries.at(k)));
            f.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(f.readAll())
                .object()
                .value(QStringLiteral("pending_line_records"))
                .toInt(-1);
        };
        // The first printer's summary counts only itself as pending, and the tenth counts ten.
        // From the eleventh on, the backlog had gone to the line, so the count is 0.
        QCOMPARE(pendingIn(0), 1);
        QCOMPARE(pendingIn(9), 10);
        QCOMPARE(pendingIn(10), 0);
        QCOMPARE(pendingIn(19), 0);

        records::StationRecord stationDb;
        QVERIFY2(stationDb.open(results, &error), qPrintable(error));
        QCOMPARE(Count(stationDb.database(), QStringLiteral("SELECT COUNT(*) FROM runs")),
                 Printers);
        records::LineDatabase lineDb;
        records::LineAddress address;
        QVERIFY(records::ParseLineUrl(line, &address, &error));
        lineDb.setAddress(address);
        QVERIFY2(lineDb.connect(&error), qPrintable(error));
        QCOMPARE(Count(lineDb.database(), QStringLiteral("SELECT COUNT(*) FROM runs")), Printers);
        QCOMPARE(Count(lineDb.database(), QStringLiteral("SELECT COUNT(*) FROM commands")),
                 2 * Printers);
        // A second forwarding, with every station mark lost, sends nothing twice.
        QVERIFY(QSqlQuery(stationDb.database())
                    .exec(QStringLiteral("UPDATE runs SET forwarded = NULL")));
        QCOMPARE(records::ForwardPending(stationDb, lineDb).sent, Printers);
        QCOMPARE(Count(lineDb.database(), QStringLiteral("SELECT COUNT(*) FROM runs")), Printers);
        QCOMPARE(Count(lineDb.database(), QStringLiteral("SELECT COUNT(*) FROM commands")),
                 2 * Printers);

        // The line answers the same questions as the station.
        const Result summary = run({"--line-db", line, "--results-summary", "--format", "json"});
        QCOMPARE(summary.exitCode, 0);
        const QJsonArray days = QJsonDocument::fromJson(summary.out).array();
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.at(0).toObject().value(QStringLiteral("station")).toString(),
                 QStringLiteral("s1"));
        QCOMPARE(days.at(0).toObject().value(QStringLiteral("tested")).toInt(), Printers);
    }

    // A stop (SIGTERM) while a long backlog goes to the line ends the runner once the
    // sending's grace is over, not once the backlog is sent: what it did not send, the run
    // just made among it, waits at the station and is told on standard error.
    void stopWhileSendingABacklog() {
        const QString line = newLineUrl();
        const QString results = file(QStringLiteral("backlog.sqlite"));
        // 5000 waiting runs take long enough to send that the stop arrives mid-backlog.
        const int backlog = 5000;  // many seconds of sending
        QString error;
        {
            records::StationRecord station;
            QVERIFY2(station.open(results, &error), qPrintable(error));
            // The waiting runs are added to the station file before the runner starts; the scope
            // closes the file so the runner can open it.
            QVERIFY(AddWaitingRuns(station.database(), backlog));
        }
        // Opened before the runner starts, so the poll below can see the first forwarded run.
        std::unique_ptr<records::LineDatabase> lineDb(connectLine(line));
        QVERIFY(lineDb->isConnected());
        const QString count = QStringLiteral("SELECT COUNT(*) FROM runs");
        startSimulator();
        QProcess process;
        start(process, {"--port", sim_->portPath(), "--no-pause", "--results", results, "--line-db",
                        line, writeScript("45,a\n")});
        // Once the line holds any run, sending has started; the stop is sent then.
        QVERIFY(
            QTest::qWaitFor([&] { return Count(lineDb->database(), count) > 0; }, kRunTimeoutMs));
        process.terminate();
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        QCOMPARE(process.exitCode(), 0);  // the run had passed before the stop
        const int sent = Count(lineDb->database(), count);
        QVERIFY2(sent < backlog, qPrintable(QString::number(sent)));
        const QByteArray err = process.readAllStandardError();
        // Waiting records are the backlog plus the run just made, minus those sent. For example,
        // with 1200 sent the message must say "3801 records wait for the line database: " followed
        // by the stop text.
        QVERIFY2(
            err.contains(QByteArray::number(backlog + 1 - sent) +
                         " records wait for the line database: " + records::ForwardStoppedText),
            err.constData());
        records::StationRecord station;
        QVERIFY2(station.open(results, &error), qPrintable(error));
        QCOMPARE(Count(station.database(),
                       QStringLiteral("SELECT COUNT(*) FROM runs WHERE forwarded IS NULL")),
                 backlog + 1 - sent);
        // Exactly one finished run has a station other than 's1': the runner's own run, among the
        // added ones.
        QCOMPARE(Count(station.database(), QStringLiteral("SELECT COUNT(*) FROM runs WHERE "
                                                          "finished = 1 AND station <> 's1'")),
                 1);
    }

    // Two station loops on two printers, the same script, one line database: no number
    // reaches two printers (every request the printers logged), and the line that would
    // have sent a number already given is red and fails its run.
    void twoStationsNeverGiveANumberTwice() {
        const QString line = newLineUrl();
        // Both stations run the same script, with two "+1;90" lines whose numbers are claimed on
        // the shared line before they are sent.
        const QByteArray script = "45,a\n+1;90,label 000001\n+1;90,label 000100\n";
        struct Station {
            std::unique_ptr<fpsim::Simulator> sim;
            QString name;
            QProcess process;
            QByteArray err;
        } stations[2];
        QString error;
        for (int k = 0; k < 2; ++k) {
            Station& s = stations[k];
            s.name = QStringLiteral("claims%1").arg(k + 1);
            fpsim::Options options = PublishedSimulator();
            // Each simulator writes a trace of the requests it got; TracedRequests later takes
            // command 90's requests from it.
            options.traceFile = file(s.name + QStringLiteral(".trace"));
            s.sim = std::make_unique<fpsim::Simulator>(options);
            QVERIFY2(s.sim->start(&error), qPrintable(error));
            start(s.process,
                  {"--port", s.sim->publishedPath(), "--station-loop", "--no-pause", "--station",
                   s.name, "--results", file(s.name + QStringLiteral(".sqlite")), "--line-db", line,
                   writeFile(s.name + QStringLiteral(".inp"), script)},
                  true);
        }
        constexpr int Printers = 3;
        for (int printer = 1; printer <= Printers; ++printer) {
            // Both stations finish printer n before either printer is removed, and both report the
            // n-th wait before the next printer appears.
            for (Station& s : stations) {
                QVERIFY2(waitForCount(s.process, &s.err,
                                      "printer " + QByteArray::number(printer) + " done", 1),
                         s.err.constData());
                s.sim->setPresent(false);
            }
            for (Station& s : stations) {
                QVERIFY2(waitForCount(s.process, &s.err, "waiting for a printer", printer),
                         s.err.constData());
                if (printer < Printers) {
                    QVERIFY(s.sim->setPresent(true, &error));
                }
            }
        }
        QList<QByteArray> sent;
        QByteArray out;
        for (Station& s : stations) {
            s.process.terminate();
            QVERIFY(s.process.waitForFinished(kRunTimeoutMs));
            out += s.process.readAllStandardOutput();
            sent += testsupport::TracedRequests(file(s.name + QStringLiteral(".trace")), 90);
        }
        QVERIFY(!sent.isEmpty());
        // Every command-90 request, across both traces, must be unique: no number reached two
        // printers.
        for (const QByteArray& number : sent) {
            QCOMPARE(sent.count(number), 1);
        }
        // Each number a printer got is claimed once, by the station that sent it.
        std::unique_ptr<records::LineDatabase> lineDb(connectLine(line));
        // Only numbers that were sent hold a claim; each sent number has exactly one claims row.
        QCOMPARE(Count(lineDb->database(), QStringLiteral("SELECT COUNT(*) FROM claims")),
                 sent.size());
        const QByteArray allErr = stations[0].err + stations[1].err;
        // At least one station hit a number the other had claimed, and reported it under that
        // station's name.
        QVERIFY2(allErr.contains("already given by station claims"), allErr.constData());
        // The larger exit code is 1: the station that met a taken number failed its run, and
        // neither failed worse.
        QVERIFY2(std::max(stations[0].process.exitCode(), stations[1].process.exitCode()) == 1,
                 allErr.constData());
    }

    // The numbers a run lists (summary line, JSON summary, report) are those its record
    // holds: sent, and not refused by the printer. One already given elsewhere is not sent,
    // one the printer refused is given back.
    void onlyNumbersSentAreListed() {
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        // The printer refuses command 46, so the script's third line is refused and its number
        // given back.
        sim.setErrorCommand(46);
        const QString line = newLineUrl();
        {
            // "label 000002" on command 90 is claimed under another run and station, so the runner
            // finds it already given and does not send it.
            std::unique_ptr<records::LineDatabase> lineDb(connectLine(line));
            records::ClaimHolder holder;
            QCOMPARE(lineDb->claim(90, "label 000002", QStringLiteral("other-run"),
                                   QStringLiteral("s9"), QStringLiteral("U9"), &holder, &error),
                     records::ClaimOutcome::Claimed);
        }
        const QString results = file(QStringLiteral("listed.sqlite"));
        const QString json = file(QStringLiteral("listed.json"));
        const QString report = file(QStringLiteral("listed.xml"));
        const Result r = run({"--port", sim.portPath(), "--no-pause", "--results", results,
                              "--line-db", line, "--summary-json", json, "--report", report,
                              writeFile(QStringLiteral("listed.inp"),
                                        "+1;90,label 000001\n+1;90,label 000002\n"
                                        "+1;46,item 000001\n+1;90,label 000003\n")});
        // Exit 1 from the refused command.
        QCOMPARE(r.exitCode, 1);
        // The summary line gives the range from the first listed number to the last.
        QVERIFY2(r.err.contains(", numbers 90,label 000001 to 90,label 000003, exit 1"),
                 r.err.constData());
        QFile f(json);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray numbers = QJsonDocument::fromJson(f.readAll())
                                       .object()
                                       .value(QStringLiteral("numbers"))
                                       .toArray();
        QCOMPARE(numbers.size(), 2);
        QCOMPARE(numbers[0].toObject().value(QStringLiteral("line")).toInt(), 1);
        QCOMPARE(numbers[1].toObject().value(QStringLiteral("line")).toInt(), 4);
        QCOMPARE(numbers[1].toObject().value(QStringLiteral("data")).toString(),
                 QStringLiteral("label 000003"));
        QFile xml(report);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const QByteArray reportText = xml.readAll();
        QVERIFY2(reportText.contains("name=\"number.2\" value=\"line 4: 90,label 000003\""),
                 reportText.constData());
        QVERIFY(!reportText.contains("name=\"number.3\""));

        records::StationRecord station;
        QVERIFY2(station.open(results, &error), qPrintable(error));
        QSqlQuery q(station.database());
        QVERIFY(q.exec(QStringLiteral("SELECT line, data FROM numbers ORDER BY seq")));
        QList<int> recorded;
        while (q.next()) {
            recorded << q.value(0).toInt();
        }
        // The station's numbers table holds the same two lines.
        QCOMPARE(recorded, (QList<int>{1, 4}));
    }

    // A number the printer refused is given back, one sent without an answer stays claimed
    // (the printer may have taken it); without the line database a script with increment
    // lines does not start (exit 6, nothing sent), one without them runs and its record
    // waits.
    void claimsNeedTheLine() {
        fpsim::Simulator sim;
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        // Command 90 is refused, so the claimed number must be given back: the claims count stays
        // 0.
        sim.setErrorCommand(90);
        const QString line = newLineUrl();
        const QString results = file(QStringLiteral("need.sqlite"));
        const QString numbers = writeFile(QStringLiteral("need.inp"), "+1;90,label 000001\n");
        const Result refused = run({"--port", sim.portPath(), "--no-pause", "--results", results,
                                    "--line-db", line, numbers});
        QCOMPARE(refused.exitCode, 1);
        std::unique_ptr<records::LineDatabase> lineDb(connectLine(line));
        QCOMPARE(Count(lineDb->database(), QStringLiteral("SELECT COUNT(*) FROM claims")), 0);

        sim.setErrorCommand(90, false);
        // The printer takes the command but never answers, so the claim must stay, since the
        // printer may have used the number.
        sim.setFault(fpsim::Fault::NoAnswer);
        const Result unanswered = run({"--port", sim.portPath(), "--no-pause", "--results", results,
                                       "--line-db", line, numbers});
        QVERIFY(unanswered.exitCode != 0);
        sim.clearFaults();
        QCOMPARE(Count(lineDb->database(),
                       QStringLiteral("SELECT COUNT(*) FROM claims WHERE data = 'label 000001'")),
                 1);
        // Closes the line connection before the server is stopped.
        lineDb.reset();

        // With the line down, the increment script must end with exit 6 before any request reaches
        // the printer.
        QVERIFY2(pg_.stop(&error), qPrintable(error));
        const int before = sim.requestCount();
        const Result down = run({"--port", sim.portPath(), "--no-pause", "--results", results,
                                 "--line-db", line, numbers});
        QCOMPARE(down.exitCode, 6);
        QVERIFY2(down.err.contains("line database cannot be reached"), down.err.constData());
        QCOMPARE(sim.requestCount(), before);
        // A script with no increment lines still runs. Its record stays at the station, and the
        // message counts two waiting records.
        const Result plain = run({"--port", sim.portPath(), "--no-pause", "--results", results,
                                  "--line-db", line, "--summary-json", file("need.json"),
                                  writeFile(QStringLiteral("plain.inp"), "45,a\n")});
        QCOMPARE(plain.exitCode, 0);
        QVERIFY2(plain.err.contains("2 records wait for the line database"), plain.err.constData());
    }
};

// A test main without a GUI application object, running every private slot as a test.
QTEST_GUILESS_MAIN(TestRunnerRecords)
#include "test_runner_records.moc"
