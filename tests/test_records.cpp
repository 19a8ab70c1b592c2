// The results databases: the station's SQLite file and the line's PostgreSQL database (a
// real server started for the test in a temporary folder), store and forward, number
// claims, and the two questions asked of the records.

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "records/LineDatabase.h"
#include "records/RecordQueries.h"
#include "records/Schema.h"
#include "records/StationRecord.h"
#include "support/PgServer.h"
#include "support/SqlCount.h"

#include <unistd.h>

using namespace records;

namespace {

// All 256 byte values, zero and high bytes included, to check that blob columns come back
// unchanged.
QByteArray EveryByte() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

// A run start whose kind and script are fixed and whose host is this machine.
RunStart Start(const QString& runId, const QString& unit, const QString& station,
               const QString& started) {
    RunStart s;
    s.runId = runId;
    s.kind = QStringLiteral("script");
    s.unitId = unit;
    s.station = station;
    s.host = QSysInfo::machineHostName();
    s.script = QStringLiteral("line.inp");
    s.started = started;
    return s;
}

// The answer repeats the data as the simulator would; the status is six bytes, each 0x80.
CommandRow Command(int seq, int line, int command, const QByteArray& data, const QString& verdict) {
    CommandRow c;
    c.seq = seq;
    c.line = line;
    c.scriptLine = QByteArray::number(command) + ',' + data;
    c.command = command;
    c.data = data;
    c.answer = data;
    c.status = QByteArray(6, '\x80');
    c.verdict = verdict;
    return c;
}

RunEnd End(int exitStatus) {
    RunEnd e;
    e.ended = RecordTimeNow();
    e.exitStatus = exitStatus;
    return e;
}

}  // namespace

// One temporary folder holds the SQLite files and one PostgreSQL server serves every test;
// databases_ numbers the line databases so that each test gets a new one.
class TestRecords : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    PgServer pg_;
    int databases_ = 0;

    // A line database of its own for one test.
    bool newLine(LineDatabase* line, QString* url = nullptr) {
        const QString name = QStringLiteral("line%1").arg(++databases_);
        QString error;
        if (!pg_.createDatabase(name, &error)) {
            qWarning() << error;
            return false;
        }
        LineAddress address;
        // The test database is reached through ParseLineUrl, the same parsing a given URL goes
        // through.
        if (!ParseLineUrl(pg_.url(name), &address, &error)) {
            qWarning() << error;
            return false;
        }
        line->setAddress(address);
        if (url) {
            *url = pg_.url(name);
        }
        // The comma expression logs the error and then yields false.
        return line->connect(&error) || (qWarning() << error, false);
    }

    bool newStation(StationRecord* station, const QString& name) {
        QString error;
        return station->open(dir_.filePath(name), &error) || (qWarning() << error, false);
    }

    // Three units at station s1 on one day: U1 fails then passes, U2 passes, U3 fails
    // twice on line 2; one run at s2.
    static void fillDay(QSqlDatabase& db) {
        struct R {
            const char* id;
            const char* unit;
            const char* station;
            const char* started;
            int exit;
            bool failLine2;
        };
        const R runs[] = {
            {"r1", "U1", "s1", "2026-12-12T08:00:00.000Z", 1, true},
            {"r2", "U2", "s1", "2026-12-12T08:05:00.000Z", 0, false},
            {"r3", "U1", "s1", "2026-12-12T08:10:00.000Z", 0, false},
            {"r4", "U3", "s1", "2026-12-12T08:20:00.000Z", 1, true},
            {"r5", "U3", "s1", "2026-12-12T08:30:00.000Z", 1, true},
            {"r6", "U1", "s2", "2026-12-13T09:00:00.000Z", 0, false},
        };
        for (const R& r : runs) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT INTO runs (run_id, kind, unit_id, station, started, finished, "
                "exit_status) VALUES (?, 'script', ?, ?, ?, 1, ?)"));
            q.addBindValue(QString::fromLatin1(r.id));
            q.addBindValue(QString::fromLatin1(r.unit));
            q.addBindValue(QString::fromLatin1(r.station));
            q.addBindValue(QString::fromLatin1(r.started));
            q.addBindValue(r.exit);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            for (int line = 1; line <= 2; ++line) {
                QSqlQuery c(db);
                c.prepare(QStringLiteral(
                    "INSERT INTO commands (run_id, seq, line, script_line, command, verdict) "
                    "VALUES (?, ?, ?, ?, ?, ?)"));
                c.addBindValue(QString::fromLatin1(r.id));
                c.addBindValue(line);
                c.addBindValue(line);
                c.addBindValue(QByteArray("45,x"));
                c.addBindValue(44 + line);
                c.addBindValue(line == 2 && r.failLine2 ? QStringLiteral("failed")
                                                        : QStringLiteral("passed"));
                QVERIFY2(c.exec(), qPrintable(c.lastError().text()));
            }
        }
    }

private slots:
    // The server is started once, before the first test.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QString error;
        QVERIFY2(pg_.start(&error), qPrintable(error));
    }
    // A test that stopped the server and failed before starting it again leaves it stopped.
    void init() {
        QString error;
        QVERIFY2(pg_.start(&error), qPrintable(error));
    }

    // A run's row, its commands (a retry writes its command again), its number and its
    // end; every byte value comes back as it went in.
    void stationKeepsTheRunAndItsBytes() {
        // The run stays unfinished until finishRun, which the query below shows as finished = 0.
        StationRecord station;
        QVERIFY(newStation(&station, QStringLiteral("bytes.sqlite")));
        QString error;
        QVERIFY2(station.beginRun(Start(QStringLiteral("run-1"), QStringLiteral("U1"),
                                        QStringLiteral("s1"), RecordTimeNow()),
                                  &error),
                 qPrintable(error));
        // The first write has no answer; the retry below rewrites the same seq with an answer, a
        // new verdict and flags.
        CommandRow c = Command(1, 3, 90, EveryByte(), QStringLiteral("no answer"));
        c.answer.clear();
        QVERIFY2(station.putCommand(QStringLiteral("run-1"), c, &error), qPrintable(error));
        c.answer = EveryByte();
        c.verdict = QStringLiteral("passed");
        c.flags = 0xB8000023u;
        QVERIFY2(station.putCommand(QStringLiteral("run-1"), c, &error), qPrintable(error));
        QVERIFY(station.addNumber(QStringLiteral("run-1"), 1, {3, 90, EveryByte()}, &error));
        QSqlQuery q(station.database());
        QVERIFY(q.exec(QStringLiteral(
            "SELECT data, answer, verdict, flags, finished FROM commands JOIN runs USING "
            "(run_id)")));
        // Only one row comes back, holding the retry's values, so the second write replaced the
        // first.
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toByteArray(), EveryByte());
        QCOMPARE(q.value(1).toByteArray(), EveryByte());
        QCOMPARE(q.value(2).toString(), QStringLiteral("passed"));
        // A flags value above 2^31 comes back as the same positive number.
        QCOMPARE(q.value(3).toLongLong(), 0xB8000023LL);
        QCOMPARE(q.value(4).toInt(), 0);  // unfinished until its end
        QVERIFY(!q.next());
        // Releases the query before finishRun writes to the same database.
        q.finish();
        RunEnd end = End(0);
        end.sent = 1;
        end.passed = 1;
        end.auditRows.append({3,
                              QStringLiteral("differs"),
                              QStringLiteral("0042"),
                              {},
                              44,
                              1368,
                              QStringLiteral("aa"),
                              QStringLiteral("bb"),
                              {},
                              {}});
        QVERIFY2(station.finishRun(QStringLiteral("run-1"), end, &error), qPrintable(error));
        // After the run ends, finished 1 + exit status 0 + sent 1 gives 2.
        QCOMPARE(Count(station.database(),
                       QStringLiteral("SELECT finished + exit_status + sent FROM runs")),
                 2);
        QCOMPARE(Count(station.database(), QStringLiteral("SELECT COUNT(*) FROM audit_rows")), 1);
        QCOMPARE(Count(station.database(), QStringLiteral("SELECT COUNT(*) FROM numbers")), 1);
    }

    // Grouped rows wait in memory: another connection sees none of them until the group is
    // due and written as an answer comes, by the timer when none comes, or at once when
    // the group is full; a row the file refuses is told by the next write or flush.
    void stationGroupsRows() {
        StationRecord station;
        QVERIFY(newStation(&station, QStringLiteral("groups.sqlite")));
        // Grouped commits hold rows in memory; the second StationRecord opens the same file as an
        // independent reader.
        station.setCommitDelay(StationRecord::GroupedCommitDelayMs);
        StationRecord reader;
        QVERIFY(newStation(&reader, QStringLiteral("groups.sqlite")));
        QString error;
        QVERIFY(station.beginRun(Start(QStringLiteral("run-g"), QStringLiteral("U1"),
                                       QStringLiteral("s1"), RecordTimeNow()),
                                 &error));
        const QString commands = QStringLiteral("SELECT COUNT(*) FROM commands");
        int seq = 0;
        // Each call writes a new command with the next seq and line.
        auto put = [&] {
            ++seq;
            return station.putCommand(QStringLiteral("run-g"),
                                      Command(seq, seq, 74, {}, QStringLiteral("passed")), &error);
        };
        QVERIFY(put() && put());
        station.commitIfDue();  // not yet due
        QCOMPARE(Count(reader.database(), commands), 0);
        QTest::qSleep(StationRecord::GroupedCommitDelayMs + 2);
        station.commitIfDue();
        QCOMPARE(Count(reader.database(), commands), 2);

        QVERIFY(put());
        // The commit timer needs the event loop, which QTRY_COMPARE spins while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(Count(reader.database(), commands), 3, 1000);  // the timer

        // Filling the group writes it at once, so the count is right with no waiting.
        for (int k = 0; k < StationRecord::MaxGroupRows; ++k) {
            QVERIFY(put());
        }
        QCOMPARE(Count(reader.database(), commands), 3 + StationRecord::MaxGroupRows);

        // A row its table refuses: the group is not written, and the run hears of it.
        QVERIFY(QSqlQuery(reader.database())
                    .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON commands "
                                         "BEGIN SELECT RAISE(ABORT, 'refused here'); END")));
        // This put still succeeds because the row is only queued; flush then fails on the trigger,
        // the next put fails too, and the count stays unchanged.
        QVERIFY(put());
        QVERIFY(!station.flush(&error));
        QVERIFY2(error.contains(QStringLiteral("refused here")), qPrintable(error));
        QVERIFY(!put());
        QCOMPARE(Count(reader.database(), commands), 3 + StationRecord::MaxGroupRows);
    }

    void stationRefusesWhatItCannotUse_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("is a folder");
        // A path under /proc cannot be created.
        QTest::newRow("nowhere to make it")
            << QStringLiteral("/proc/tarvik/results.sqlite") << QStringLiteral("cannot make");
        QTest::newRow("not a database")
            << QStringLiteral("text.sqlite") << QStringLiteral("not a database");
        QTest::newRow("a newer schema")
            << QStringLiteral("newer.sqlite") << QStringLiteral("newer than this tool's");
    }
    void stationRefusesWhatItCannotUse() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Relative names are placed in the temporary folder.
        if (!path.startsWith(QLatin1Char('/'))) {
            path = dir_.filePath(path);
        }
        // The folder and the text file are made for every row; the newer-schema file persists in
        // the folder, so it is built only once.
        QDir().mkpath(dir_.filePath(QStringLiteral("folder")));
        {
            QFile text(dir_.filePath(QStringLiteral("text.sqlite")));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray(4096, 'x'));
        }
        if (!QFile::exists(dir_.filePath(QStringLiteral("newer.sqlite")))) {
            StationRecord newer;
            QVERIFY(newStation(&newer, QStringLiteral("newer.sqlite")));
            QVERIFY(QSqlQuery(newer.database())
                        .exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        }
        StationRecord station;
        QString error;
        QVERIFY(!station.open(path, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        // A failed open leaves the record closed.
        QVERIFY(!station.isOpen());
    }

    void lineUrlIsTakenApart_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("options");
        // Without options, connect_timeout=3 is added; in the encoded-password row the URL has no
        // port and the result is -1.
        QTest::newRow("host and port")
            << "postgresql://user@host:5432/line" << true << "host" << 5432 << "line"
            << "user"
            << ""
            << "connect_timeout=3";
        // host and port can come from the query string, here a socket folder.
        QTest::newRow("local socket") << "postgresql:///line?host=/run/dir&port=5433&user=u" << true
                                      << "/run/dir" << 5433 << "line"
                                      << "u"
                                      << ""
                                      << "connect_timeout=3";
        // The password is percent-decoded; the given parameters are joined with ';' in their
        // order, and the given connect_timeout replaces the 3.
        QTest::newRow("encoded password, other parameters")
            << "postgres://u:p%40ss@h/db?sslmode=require&connect_timeout=10" << true << "h" << -1
            << "db"
            << "u"
            << "p@ss"
            << "sslmode=require;connect_timeout=10";
        // Each rejected URL must also leave an error text.
        QTest::newRow("another scheme") << "mysql://h/db" << false << "" << 0 << ""
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("no scheme") << "line" << false << "" << 0 << ""
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("a port that is not one")
            << "postgresql:///db?port=x" << false << "" << 0 << ""
            << ""
            << ""
            << "";
    }
    void lineUrlIsTakenApart() {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        LineAddress a;
        QString error;
        QCOMPARE(ParseLineUrl(url, &a, &error), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(a.host, "host");
        QTEST(a.port, "port");
        QTEST(a.database, "database");
        QTEST(a.user, "user");
        QTEST(a.password, "password");
        QTEST(a.options, "options");
    }

    // Runs wait while the line is down and go once it is back, in order, each once: a run
    // whose station lost the mark that it was sent is not sent twice; a run still under way
    // waits, one whose program died goes as it is (unfinished).
    void storeAndForward() {
        StationRecord station;
        QVERIFY(newStation(&station, QStringLiteral("forward.sqlite")));
        LineDatabase line;
        QVERIFY(newLine(&line));
        QString error;
        // A program that has ended: its pid names no process any more.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForFinished());
        const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
        const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                              QStringLiteral("d")};
        // Four runs with one command each.
        for (const QString& id : ids) {
            QVERIFY(station.beginRun(
                Start(id, QStringLiteral("U-") + id, QStringLiteral("s1"), RecordTimeNow()),
                &error));
            QVERIFY(station.putCommand(id, Command(1, 1, 45, EveryByte(), "passed"), &error));
        }
        // a ends with 0 and c with 1, b belongs to the dead pid, and d stays owned by this
        // process.
        QVERIFY(station.finishRun(QStringLiteral("a"), End(0), &error));
        QVERIFY(station.finishRun(QStringLiteral("c"), End(1), &error));
        QSqlQuery(station.database())
            .exec(QStringLiteral("UPDATE runs SET owner_pid = %1 WHERE run_id = 'b'").arg(deadPid));
        // "d" stays under way in this program.

        QVERIFY2(pg_.stop(&error), qPrintable(error));
        // With the server down nothing is sent: a, b and c wait, d is under way, and an error is
        // reported.
        ForwardResult down = ForwardPending(station, line);
        QCOMPARE(down.sent, 0);
        QCOMPARE(down.pending, 3);
        QVERIFY(!down.error.isEmpty());
        QVERIFY2(pg_.start(&error), qPrintable(error));

        ForwardResult back = ForwardPending(station, line);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(back.sent, 3);
        QCOMPARE(back.pending, 0);
        QSqlDatabase& db = line.database();
        QSqlQuery order(db);
        // Sorted by forwarding and run id; b arrives unfinished, as its program died.
        QVERIFY(order.exec(
            QStringLiteral("SELECT run_id, finished FROM runs ORDER BY forwarded, run_id")));
        QStringList got;
        while (order.next()) {
            got << order.value(0).toString() + QLatin1Char(':') + order.value(1).toString();
        }
        QCOMPARE(got, (QStringList{"a:1", "b:0", "c:1"}));
        QSqlQuery bytes(db);
        QVERIFY(bytes.exec(QStringLiteral("SELECT data, answer FROM commands WHERE run_id = 'a'")));
        QVERIFY(bytes.next());
        QCOMPARE(bytes.value(0).toByteArray(), EveryByte());
        QCOMPARE(bytes.value(1).toByteArray(), EveryByte());
        bytes.finish();

        // A second forwarding finds nothing left.
        QCOMPARE(ForwardPending(station, line).sent, 0);
        // The station forgets that a was sent and d is finished; 2 runs go, yet the line still
        // holds 4 runs and 4 commands, so a was not stored twice.
        QSqlQuery(station.database())
            .exec(QStringLiteral("UPDATE runs SET forwarded = NULL WHERE run_id = 'a'"));
        QVERIFY(station.finishRun(QStringLiteral("d"), End(0), &error));
        QCOMPARE(ForwardPending(station, line).sent, 2);
        QCOMPARE(Count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), 4);
        QCOMPARE(Count(db, QStringLiteral("SELECT COUNT(*) FROM commands")), 4);

        // Asked to stop, a forwarding ends before its next run once its grace is over; what
        // it did not send waits. Within the grace, a short backlog still goes.
        for (const QString& id : {QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g")}) {
            QVERIFY(station.beginRun(Start(id, id, QStringLiteral("s1"), RecordTimeNow()), &error));
            QVERIFY(station.finishRun(id, End(0), &error));
        }
        // The stop check answers true from its second call on; with grace 0 one run goes and two
        // wait, with ForwardStoppedText as the error.
        int asked = 0;
        const ForwardResult stopped = ForwardPending(
            station, line, [&asked] { return ++asked > 1; }, 0);
        QCOMPARE(stopped.sent, 1);
        QCOMPARE(stopped.pending, 2);
        QCOMPARE(stopped.error, QString::fromLatin1(ForwardStoppedText));
        // Asked to stop from the start but with the default grace, the backlog of two still goes.
        const ForwardResult rest = ForwardPending(station, line, [] { return true; });
        QCOMPARE(rest.sent, 2);
        QCOMPARE(rest.pending, 0);
        QCOMPARE(Count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), 7);
    }

    // A number is given once on the line: the second claim names who holds it; the same
    // run may send it again; a number given back can be claimed; a line that cannot be
    // reached claims nothing.
    void numbersAreClaimedOnce() {
        // Two connections to one line database, as two stations would have.
        LineDatabase first;
        QString url;
        QVERIFY(newLine(&first, &url));
        LineDatabase second;
        LineAddress address;
        QString error;
        QVERIFY(ParseLineUrl(url, &address, &error));
        second.setAddress(address);
        const QByteArray number = "label 000001";
        ClaimHolder holder;
        QCOMPARE(first.claim(90, number, "run-a", "s1", "U1", &holder, &error),
                 ClaimOutcome::Claimed);
        // The second run is refused, and holder names the station and unit that hold the number.
        QCOMPARE(second.claim(90, number, "run-b", "s2", "U2", &holder, &error),
                 ClaimOutcome::Taken);
        QCOMPARE(holder.station, QStringLiteral("s1"));
        QCOMPARE(holder.unitId, QStringLiteral("U1"));
        QVERIFY(!holder.claimed.isEmpty());
        // The holding run may claim it again.
        QCOMPARE(first.claim(90, number, "run-a", "s1", "U1", &holder, &error),
                 ClaimOutcome::Claimed);
        // The same number under command 91 is a separate claim.
        QCOMPARE(second.claim(91, number, "run-b", "s2", "U2", &holder, &error),
                 ClaimOutcome::Claimed);
        // Once given back, the number can be claimed by the other run.
        QVERIFY(first.release(90, number, "run-a", &error));
        QCOMPARE(second.claim(90, number, "run-b", "s2", "U2", &holder, &error),
                 ClaimOutcome::Claimed);

        // With the server down the claim reports Unreachable and an error; after the restart the
        // same claim succeeds.
        QVERIFY2(pg_.stop(&error), qPrintable(error));
        QCOMPARE(first.claim(90, "label 000002", "run-a", "s1", "U1", &holder, &error),
                 ClaimOutcome::Unreachable);
        QVERIFY(!error.isEmpty());
        QVERIFY2(pg_.start(&error), qPrintable(error));
        QCOMPARE(first.claim(90, "label 000002", "run-a", "s1", "U1", &holder, &error),
                 ClaimOutcome::Claimed);
    }

    // The same questions, the same answers, from the station's file and the line's server.
    void questionsOfTheRecord_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("station (SQLite)") << false;
        QTest::newRow("line (PostgreSQL)") << true;
    }
    void questionsOfTheRecord() {
        QFETCH(bool, postgres);
        StationRecord station;
        LineDatabase line;
        if (postgres) {
            QVERIFY(newLine(&line));
        } else {
            QVERIFY(newStation(&station, QStringLiteral("questions.sqlite")));
        }
        // The same queries run against whichever database this row uses.
        QSqlDatabase& db = postgres ? line.database() : station.database();
        fillDay(db);
        QString error;
        QList<HistoryRun> runs;
        QVERIFY2(UnitHistory(db, QStringLiteral("U1"), &runs, &error), qPrintable(error));
        QStringList ids;
        for (const HistoryRun& r : runs) {
            ids << r.runId;
        }
        // Newest first, across stations: r6 at s2, then r3 and r1 at s1; r1 kept its failure exit.
        QCOMPARE(ids, (QStringList{"r6", "r3", "r1"}));
        QCOMPARE(runs.at(2).exitStatus, 1);

        QList<DaySummary> days;
        QVERIFY2(ResultsSummary(db, &days, &error), qPrintable(error));
        QCOMPARE(days.size(), 2);
        const DaySummary& s1 = days.at(0);
        QCOMPARE(s1.station, QStringLiteral("s1"));
        QCOMPARE(s1.day, QStringLiteral("2026-12-12"));
        QCOMPARE(s1.tested, 3);
        QCOMPARE(s1.passed, 2);
        QCOMPARE(s1.failed, 1);
        QCOMPARE(s1.firstPassYield, 1.0 / 3.0);
        QCOMPARE(s1.failedLines.size(), 1);
        QCOMPARE(s1.failedLines.at(0).line, 2);
        QCOMPARE(s1.failedLines.at(0).failures, 3);
        // The single s2 run passed on its first try, giving a yield of 1.0.
        QCOMPARE(days.at(1).tested, 1);
        QCOMPARE(days.at(1).firstPassYield, 1.0);

        // JSON output is an array of objects, one per station and day, each carrying these keys.
        const QJsonArray json =
            QJsonDocument::fromJson(FormatSummary(days, ReportFormat::Json)).array();
        QCOMPARE(json.size(), 2);
        for (const char* key :
             {"station", "day", "tested", "passed", "failed", "first_pass_yield"}) {
            QVERIFY2(json.at(0).toObject().contains(QLatin1String(key)), key);
        }
        const QJsonArray history =
            QJsonDocument::fromJson(FormatHistory(runs, ReportFormat::Json)).array();
        for (const char* key : {"run_id", "unit_id", "station", "started", "exit"}) {
            QVERIFY2(history.at(0).toObject().contains(QLatin1String(key)), key);
        }
        // The CSV starts with a header row, and the yield is written to four decimals.
        const QList<QByteArray> csv = FormatSummary(days, ReportFormat::Csv).split('\n');
        QVERIFY(csv.at(0).startsWith("station,day,tested,passed,failed,first_pass_yield"));
        QVERIFY2(csv.at(1).startsWith("s1,2026-12-12,3,2,1,0.3333,"), csv.at(1).constData());
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
