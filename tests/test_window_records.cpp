// The main window's record of its runs in the station's results database, over the simulated
// printer on a real pseudo-terminal: the rows and bytes of a run, recording turned off, a
// database that cannot be written, the line's database down and back, and the station's
// day counts read from the records.

#include "app/LineForwarder.h"
#include "app/StationForm.h"
#include "app/TestForm.h"
#include "app/Windows.h"
#include "journal/Journal.h"
#include "journal/JournalAuditForm.h"
#include "link/SerialPort.h"
#include "readers/DumpForms.h"
#include "readers/ImageCompare.h"
#include "records/LineDatabase.h"
#include "records/StationRecord.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "support/PgServer.h"
#include "support/SimLink.h"
#include "support/SqlCount.h"
#include "support/TestFiles.h"
#include "support/When.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Settings.h"

#include <QAction>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A window connected to the simulated printer, with a script file loaded.
struct Bench {
    explicit Bench(const QString& scriptPath) {
        QString error;
        opened = link.open(QStringLiteral("9600"), &error);
        if (!opened) {
            qWarning() << error;
            return;
        }
        Connected = true;
        form.show();
        // The window's list names the open port.
        PortNames = {link.sim.portPath()};
        PortIndex = 0;
        loaded = form.LoadScriptFile(scriptPath);
        ScriptLoaded = loaded;
        form.UpdateMenus();
    }
    // Runs the whole script.
    void run() {
        QTextCursor cursor = form.ScrMemo->textCursor();
        cursor.clearSelection();
        form.ScrMemo->setTextCursor(cursor);
        form.ExecuteBtClick();
    }
    // Waits for the forwarding to the line to end.
    bool forwarded() {
        return QTest::qWaitFor([this] { return !form.lineForwarder()->busy(); }, 20000);
    }

    SimLink link;
    TTestForm form;
    bool opened = false;
    bool loaded = false;
};

}  // namespace

class WindowRecordsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString results_;

    QString file(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, file("config"));
        // The default results database, in a folder of this test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(file("data")));
        results_ = records::DefaultResultsPath();
        QVERIFY(results_.startsWith(file("data")));
    }
    void init() {
        OpenSettingsStore()->clear();
        QFile::remove(results_);
        QFile::remove(results_ + "-wal");
        QFile::remove(results_ + "-shm");
        QDir(QFileInfo(results_).absolutePath()).removeRecursively();
    }

    // A run with limits keeps its measurements in its record's details, listed as the
    // runner's summary lists them.
    void measurementsRecorded() {
        const QString path = file("measured.inp");
        QVERIFY(WriteAll(path, "45,5.02\r\n45,x\r\n"));
        QVERIFY(WriteAll(file("measured.limits"),
                         "1:45  supply  field 1 in 4.75..5.25 unit V\n"
                         "2:45  word    field 1 = y\n"));
        Bench b(path);
        QVERIFY(b.opened && b.loaded);
        b.run();
        records::StationRecord station;
        QString error;
        QVERIFY2(station.open(results_, &error), qPrintable(error));
        QSqlQuery q(station.database());
        QVERIFY(q.exec(QStringLiteral("SELECT details FROM runs")) && q.next());
        const QJsonArray list = QJsonDocument::fromJson(q.value(0).toString().toUtf8())
                                    .object()
                                    .value(QStringLiteral("measurements"))
                                    .toArray();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toObject().value("name").toString(), QStringLiteral("supply"));
        QCOMPARE(list[0].toObject().value("outcome").toString(), QStringLiteral("pass"));
        QCOMPARE(list[0].toObject().value("unit").toString(), QStringLiteral("V"));
        QCOMPARE(list[1].toObject().value("outcome").toString(), QStringLiteral("fail"));
    }

    // A run's row is written before its first command and each command as soon as it is
    // answered; the end brings the runner's exit status and counts. Bytes are stored as
    // they went and came, the number an increment line gave as sent.
    void scriptRunRecordedAsItHappens() {
        const QString path = file("bytes.inp");
        const QByteArray script =
            "90\r\n#300\r\n46,x\r\n+1;45,a 0001\r\n45,\xD2\xE5\xF1\xF2\\t\xFF\r\n";
        QVERIFY(WriteAll(path, script));
        toolkit::OpenSettings()->setValue("Records/Station", "bench-1");
        Bench b(path);
        QVERIFY(b.opened && b.loaded);
        b.link.sim.setSerialCommand(90);
        b.link.sim.setErrorCommand(46);

        // Looked at from another connection during the wait, after the first command.
        records::StationRecord reader;
        int rowsDuringWait = -1;
        int finishedDuringWait = -1;
        When during([&] { return b.form.FPData->logLines().size() >= 3; },
                    [&] {
                        QString error;
                        QVERIFY2(reader.open(results_, &error), qPrintable(error));
                        rowsDuringWait = Count(reader.database(),
                                               QStringLiteral("SELECT COUNT(*) FROM commands"));
                        finishedDuringWait =
                            Count(reader.database(), QStringLiteral("SELECT finished FROM runs"));
                    });
        b.run();
        QVERIFY(during.done());
        QCOMPARE(rowsDuringWait, 1);
        QCOMPARE(finishedDuringWait, 0);
        QCOMPARE(VerdictWord(b.form.lastVerdict()), QStringLiteral("FAIL"));

        records::StationRecord station;
        QString error;
        QVERIFY2(station.open(results_, &error), qPrintable(error));
        QSqlQuery run(station.database());
        QVERIFY(run.exec(QStringLiteral(
            "SELECT kind, unit_id, station, host, port, script, script_sha256, tool_version, "
            "started, ended, finished, exit_status, sent, passed, failed, no_answer, run_id "
            "FROM runs")));
        QVERIFY(run.next());
        QCOMPARE(run.value(0).toString(), QStringLiteral("script"));
        QCOMPARE(run.value(1).toString(), QString());
        QCOMPARE(run.value(2).toString(), QStringLiteral("bench-1"));
        QCOMPARE(run.value(3).toString(), QSysInfo::machineHostName());
        QCOMPARE(run.value(4).toString(), b.link.sim.portPath());
        QCOMPARE(run.value(5).toString(), path);
        QCOMPARE(run.value(6).toString(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
        QVERIFY(!run.value(7).toString().isEmpty());
        QVERIFY(run.value(8).toString() <= run.value(9).toString());
        QCOMPARE(run.value(10).toInt(), 1);
        QCOMPARE(run.value(11).toInt(), 1);  // a command failed, as the runner says it
        QCOMPARE(run.value(12).toInt(), 4);
        QCOMPARE(run.value(13).toInt(), 3);
        QCOMPARE(run.value(14).toInt(), 1);
        QCOMPARE(run.value(15).toInt(), 0);
        QVERIFY(!QUuid::fromString(run.value(16).toString()).isNull());
        QVERIFY(!run.next());

        struct Row {
            int line;
            QByteArray scriptLine;
            int command;
            QByteArray data;
            QByteArray answer;
            QString verdict;
        };
        const QList<Row> expected = {
            {1, "90", 90, "", "FPSIM,FS00000001", "passed"},
            {3, "46,x", 46, "x", "", "failed"},
            {4, "+1;45,a 0001", 45, "a 0001", "", "passed"},
            {5, "45,\xD2\xE5\xF1\xF2\\t\xFF", 45, "\xD2\xE5\xF1\xF2\t\xFF", "", "passed"},
        };
        QSqlQuery rows(station.database());
        QVERIFY(rows.exec(QStringLiteral(
            "SELECT seq, line, script_line, command, data, answer, status, flags, verdict, ms "
            "FROM commands ORDER BY seq")));
        for (int k = 0; k < expected.size(); ++k) {
            QVERIFY(rows.next());
            const Row& e = expected.at(k);
            QCOMPARE(rows.value(0).toInt(), k + 1);
            QCOMPARE(rows.value(1).toInt(), e.line);
            QCOMPARE(rows.value(2).toByteArray(), e.scriptLine);
            QCOMPARE(rows.value(3).toInt(), e.command);
            QCOMPARE(rows.value(4).toByteArray(), e.data);
            if (!e.answer.isEmpty()) {
                QCOMPARE(rows.value(5).toByteArray(), e.answer);
            }
            const QByteArray status = rows.value(6).toByteArray();
            QCOMPARE(status.size(), 6);
            for (const char s : status) {
                QVERIFY(static_cast<unsigned char>(s) & 0x80);
            }
            QCOMPARE(rows.value(7).toLongLong() != 0, e.verdict == QLatin1String("failed"));
            QCOMPARE(rows.value(8).toString(), e.verdict);
            QVERIFY(rows.value(9).toDouble() > 0);
        }
        QVERIFY(!rows.next());

        QSqlQuery numbers(station.database());
        QVERIFY(numbers.exec(QStringLiteral("SELECT line, command, data FROM numbers")));
        QVERIFY(numbers.next());
        QCOMPARE(numbers.value(0).toInt(), 4);
        QCOMPARE(numbers.value(1).toInt(), 45);
        QCOMPARE(numbers.value(2).toByteArray(), QByteArray("a 0001"));
        QVERIFY(!numbers.next());
    }

    // Record Runs off (remembered): a run writes nothing; a results database that cannot be
    // written stops the run before anything is sent, told once, and it fails.
    void recordingOffAndUnwritable() {
        const QString path = file("plain.inp");
        QVERIFY(WriteAll(path, "45,a\r\n45,b\r\n"));
        {
            Bench b(path);
            QVERIFY(b.opened && b.loaded);
            QVERIFY(b.form.RecordRunsM->isChecked());
            b.form.RecordRunsM->setChecked(false);
            b.run();
            QCOMPARE(VerdictWord(b.form.lastVerdict()), QStringLiteral("PASS"));
            QCOMPARE(b.link.sim.requestCount(), 2);
        }
        QVERIFY(!QFile::exists(results_));
        {
            Bench b(path);
            QVERIFY(b.opened && b.loaded);
            QVERIFY(!b.form.RecordRunsM->isChecked());
            b.form.RecordRunsM->setChecked(true);
            // A folder where the database should be.
            QVERIFY(QDir().mkpath(results_));
            b.run();
            QCOMPARE(b.link.sim.requestCount(), 0);
            QCOMPARE(VerdictWord(b.form.lastVerdict()), QStringLiteral("FAIL"));
            QCOMPARE(b.link.tk.shown().size(), size_t(1));
            QVERIFY2(b.link.tk.shownTexts().value(0).contains(results_),
                     qPrintable(b.link.tk.shownTexts().value(0)));
        }
    }

    // The line down: the run waits at the station and the status bar says so; the line
    // back: the next run sends both, each exactly once.
    void lineDownThenBack() {
        PgServer pg;
        QString error;
        if (!pg.start(&error)) {
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + error));
        }
        QVERIFY2(pg.createDatabase(QStringLiteral("line"), &error), qPrintable(error));
        const QString url = pg.url(QStringLiteral("line"));
        QVERIFY2(pg.stop(&error), qPrintable(error));
        toolkit::OpenSettings()->setValue("Records/LineDb", url);
        const QString path = file("line.inp");
        QVERIFY(WriteAll(path, "45,a\r\n45,b\r\n45,c\r\n"));

        Bench b(path);
        QVERIFY(b.opened && b.loaded);
        b.run();
        QVERIFY(b.forwarded());
        QCOMPARE(VerdictWord(b.form.lastVerdict()), QStringLiteral("PASS"));
        QVERIFY(b.form.LineLb->isVisible());
        QCOMPARE(b.form.LineLb->text(), QStringLiteral("1 record waits for the line"));
        b.run();
        QVERIFY(b.forwarded());
        QCOMPARE(b.form.LineLb->text(), QStringLiteral("2 records wait for the line"));

        QVERIFY2(pg.start(&error), qPrintable(error));
        b.run();
        QVERIFY(b.forwarded());
        QVERIFY(!b.form.LineLb->isVisible());
        // Asked again: nothing more goes.
        b.form.ForwardToLine();
        QVERIFY(b.forwarded());

        records::LineDatabase line;
        records::LineAddress address;
        QVERIFY(records::ParseLineUrl(url, &address, &error));
        line.setAddress(address);
        QVERIFY2(line.connect(&error), qPrintable(error));
        QCOMPARE(Count(line.database(), QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        QCOMPARE(Count(line.database(), QStringLiteral("SELECT COUNT(*) FROM commands")), 9);
        records::StationRecord station;
        QVERIFY2(station.open(results_, &error), qPrintable(error));
        QCOMPARE(Count(station.database(),
                       QStringLiteral("SELECT COUNT(*) FROM runs WHERE forwarded IS NULL")),
                 0);
        line.close();
    }

    // The window closed while its forwarder sends a long backlog: the forwarder stops after
    // its grace, before its next run, instead of holding the window until the backlog is
    // sent; what it did not send still waits at the station, and nothing goes twice.
    void forwarderStopsWhenClosed() {
        PgServer pg;
        QString error;
        if (!pg.start(&error)) {
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + error));
        }
        QVERIFY2(pg.createDatabase(QStringLiteral("backlog"), &error), qPrintable(error));
        const QString url = pg.url(QStringLiteral("backlog"));
        const QString path = file("backlog.sqlite");
        const int backlog = 5000;  // many seconds of sending
        {
            records::StationRecord station;
            QVERIFY2(station.open(path, &error), qPrintable(error));
            QVERIFY(AddWaitingRuns(station.database(), backlog));
        }
        records::LineDatabase line;
        records::LineAddress address;
        QVERIFY(records::ParseLineUrl(url, &address, &error));
        line.setAddress(address);
        QVERIFY2(line.connect(&error), qPrintable(error));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM runs");

        auto forwarder = std::make_unique<LineForwarder>();
        forwarder->forward(path, url);
        QVERIFY(QTest::qWaitFor([&] { return Count(line.database(), count) > 0; }, 20000));
        forwarder.reset();
        const int sent = Count(line.database(), count);
        QVERIFY2(sent < backlog, qPrintable(QString::number(sent)));
        records::StationRecord station;
        QVERIFY2(station.open(path, &error), qPrintable(error));
        QCOMPARE(Count(station.database(),
                       QStringLiteral("SELECT COUNT(*) FROM runs WHERE forwarded IS NULL")),
                 backlog - sent);
        // The next forwarding sends the rest.
        QCOMPARE(LineForwarder::ForwardNow(path, url).pending, 0);
        QCOMPARE(Count(line.database(), count), backlog);
        line.close();
    }

    // With a line database, a number another station has given is not sent: its line is
    // red with who had it and the run fails as the runner's does; with the line down, a
    // script that gives numbers does not start.
    void numbersClaimedOnTheLine() {
        PgServer pg;
        QString error;
        if (!pg.start(&error)) {
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + error));
        }
        QVERIFY2(pg.createDatabase(QStringLiteral("claims"), &error), qPrintable(error));
        const QString url = pg.url(QStringLiteral("claims"));
        {
            records::LineDatabase line;
            records::LineAddress address;
            QVERIFY(records::ParseLineUrl(url, &address, &error));
            line.setAddress(address);
            records::ClaimHolder holder;
            QCOMPARE(line.claim(45, "a 0001", QStringLiteral("other-run"), QStringLiteral("line-9"),
                                QStringLiteral("FP-9"), &holder, &error),
                     records::ClaimOutcome::Claimed);
        }
        toolkit::OpenSettings()->setValue("Records/LineDb", url);
        const QString path = file("claims.inp");
        QVERIFY(WriteAll(path, "+1;45,a 0001\r\n"));

        Bench b(path);
        QVERIFY(b.opened && b.loaded);
        b.run();
        QCOMPARE(b.link.sim.requestCount(), 0);
        QCOMPARE(VerdictWord(b.form.lastVerdict()), QStringLiteral("FAIL"));
        QVERIFY2(b.form.lastVerdict().firstFailureText.startsWith(
                     "!! Number 45,\"a 0001\" already given by station line-9, unit FP-9 at "),
                 b.form.lastVerdict().firstFailureText.constData());
        QVERIFY(b.forwarded());

        QVERIFY2(pg.stop(&error), qPrintable(error));
        b.run();
        QCOMPARE(b.link.sim.requestCount(), 0);
        QCOMPARE(VerdictWord(b.form.lastVerdict()), QStringLiteral("FAIL"));
        QCOMPARE(b.link.tk.shown().size(), size_t(1));

        records::StationRecord station;
        QVERIFY2(station.open(results_, &error), qPrintable(error));
        QSqlQuery runs(station.database());
        QVERIFY(runs.exec(QStringLiteral("SELECT exit_status, sent FROM runs ORDER BY started")));
        QVERIFY(runs.next());
        QCOMPARE(runs.value(0).toInt(), 1);  // a number already given
        QCOMPARE(runs.value(1).toInt(), 0);
        QVERIFY(runs.next());
        QCOMPARE(runs.value(0).toInt(), 6);  // the line cannot be reached
        QVERIFY(!runs.next());
        QCOMPARE(Count(station.database(),
                       QStringLiteral("SELECT COUNT(*) FROM commands WHERE verdict = 'not sent'")),
                 1);
    }

    // A memory read and a journal audit in their windows are recorded as the runner records
    // a dump (the memory, the image's length and digests) and an audit (a row per
    // Z-report, as it is done), each with the exit status of how it ended.
    void toolWindowsRecorded() {
        SimLink link;
        QString error;
        QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
        link.sim.setFiscalMemorySize(64);
        fpsim::JournalOptions journal;
        journal.alteredZ = 2;
        link.sim.setJournal(journal);
        Connected = true;
        CreateWindows();
        PortNames = {link.sim.portPath()};
        PortIndex = 0;
        MemForm->ReadBtClick();
        QCOMPARE(MemForm->lastEnd(), DumpEnd::AllBlocks);
        const ImageDigests digests = DigestImage(DumpImage());
        JournalForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(JournalForm));
        JournalForm->AuditBtClick();
        QVERIFY(JournalForm->auditForm());
        JournalForm->auditForm()->RangeEdit->setText(QStringLiteral("all"));
        // The audit's rows are written as its Z-reports are done, not with its end: a
        // window killed during an audit keeps them. Looked at from another connection.
        records::StationRecord reader;
        int rowsDuringAudit = -1;
        When during([&] { return JournalForm->auditForm()->rows().size() >= 5; },
                    [&] {
                        QVERIFY2(reader.open(results_, &error), qPrintable(error));
                        rowsDuringAudit = Count(reader.database(),
                                                QStringLiteral("SELECT COUNT(*) FROM audit_rows"));
                    });
        JournalForm->auditForm()->StartBtClick();
        QVERIFY(during.done());
        QVERIFY2(rowsDuringAudit >= 1 && rowsDuringAudit <= 5,
                 qPrintable(QString::number(rowsDuringAudit)));
        QCOMPARE(JournalForm->auditForm()->rows().size(), 7);
        DestroyWindows();

        records::StationRecord station;
        QVERIFY2(station.open(results_, &error), qPrintable(error));
        QSqlQuery run(station.database());
        QVERIFY(
            run.exec(QStringLiteral("SELECT kind, subject, port, finished, exit_status, "
                                    "details, sent, passed, failed FROM runs ORDER BY started")));
        QVERIFY(run.next());
        QCOMPARE(run.value(0).toString(), QStringLiteral("dump"));
        QCOMPARE(run.value(1).toString(), QStringLiteral("fiscal"));
        QCOMPARE(run.value(2).toString(), link.sim.portPath());
        QCOMPARE(run.value(3).toInt(), 1);
        QCOMPARE(run.value(4).toInt(), 0);
        const QJsonObject details = QJsonDocument::fromJson(run.value(5).toByteArray()).object();
        QCOMPARE(details.value("length").toInteger(), 64 * 1024);
        QCOMPARE(details.value("sha256").toString(), QString::fromLatin1(digests.sha256));
        QCOMPARE(details.value("partial").toBool(), false);

        QVERIFY(run.next());
        QCOMPARE(run.value(0).toString(), QStringLiteral("audit"));
        QCOMPARE(run.value(1).toString(), QStringLiteral("all"));
        QCOMPARE(run.value(3).toInt(), 1);
        QCOMPARE(run.value(4).toInt(), 1);  // a Z-report differs
        QCOMPARE(run.value(6).toInt(), 7);
        QCOMPARE(run.value(7).toInt(), 6);
        QCOMPARE(run.value(8).toInt(), 1);
        QVERIFY(!run.next());
        QSqlQuery rows(station.database());
        QVERIFY(rows.exec(QStringLiteral(
            "SELECT z, verdict, stored_digest, computed_digest FROM audit_rows ORDER BY seq")));
        QStringList verdicts;
        while (rows.next()) {
            verdicts << rows.value(0).toString() + " " + rows.value(1).toString();
            QCOMPARE(rows.value(2).toString() == rows.value(3).toString(),
                     rows.value(1).toString() == QLatin1String("matches"));
        }
        QCOMPARE(verdicts, (QStringList{"1 matches", "2 differs", "3 matches", "4 matches",
                                        "5 matches", "6 matches", "7 matches"}));
    }

    // The station's counts of the day come from the records: a window opened afresh shows
    // the runs of this station made before it, not those of another station.
    void stationDayCountsFromTheRecords() {
        const QString path = file("day.inp");
        QVERIFY(WriteAll(path, "45,a\r\n"));
        toolkit::OpenSettings()->setValue("Records/Station", "line-7");
        {
            Bench b(path);
            QVERIFY(b.opened && b.loaded);
            // Unit A fails, then passes; unit B passes at once.
            b.link.sim.setErrorCommand(45);
            b.form.SetRecordUnit(QStringLiteral("A"));
            b.run();
            b.link.sim.setErrorCommand(45, false);
            b.run();
            b.form.SetRecordUnit(QStringLiteral("B"));
            b.run();
            // Another station's run in the same file.
            toolkit::OpenSettings()->setValue("Records/Station", "line-8");
            b.form.SetRecordUnit(QStringLiteral("C"));
            b.run();
            toolkit::OpenSettings()->setValue("Records/Station", "line-7");
        }
        TTestForm form;
        TStationForm station(&form);
        QCOMPARE(station.CountsLb->text(),
                 QStringLiteral("Tested 2, passed 2, failed 0, first-pass yield 50.0%"));
        // The last printers too, newest first, with the first line that failed.
        QCOMPARE(station.LastTw->topLevelItemCount(), 3);
        QCOMPARE(station.LastTw->topLevelItem(0)->text(1), QStringLiteral("B"));
        QCOMPARE(station.LastTw->topLevelItem(2)->text(1), QStringLiteral("A"));
        QVERIFY(station.LastTw->topLevelItem(2)->text(2).endsWith(QStringLiteral("FAIL")));
        QCOMPARE(station.LastTw->topLevelItem(2)->text(3),
                 QStringLiteral("line 1 command 45: failed"));
        form.RecordRunsM->setChecked(false);
        TStationForm fresh(&form);
        QCOMPARE(fresh.CountsLb->text(), QStringLiteral("Tested 0, passed 0, failed 0"));
        QCOMPARE(fresh.LastTw->topLevelItemCount(), 0);
    }
};

QTEST_MAIN(WindowRecordsTest)
#include "test_window_records.moc"
