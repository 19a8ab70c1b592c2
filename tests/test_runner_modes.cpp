// tarvik-run's journal audit and memory dump modes, run as the program against the
// simulated printer over a pseudo-terminal: exit statuses, the report's cases, the JSON
// summary and the image file.

#include "records/StationRecord.h"
#include "runner/RunOptions.h"
#include "sim/Simulator.h"
#include "support/FullDisk.h"
#include "support/Programs.h"
#include "support/RunnerTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <unistd.h>
#include <cerrno>
#include <csignal>

using fpsim::JournalOptions;

namespace {

using RunResult = testsupport::ProgramResult;
constexpr int kRunTimeoutMs = testsupport::ProgramTimeoutMs;

// The cases of a JUnit report: name, and "failure", "error" or "" for each.
QList<QPair<QString, QString>> ReportCases(const QString& path) {
    // Starts empty. A report file that cannot be opened gives no cases, so a missing report fails
    // the caller's size checks.
    QList<QPair<QString, QString>> cases;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return cases;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        // Each testcase start element opens a new case with an empty outcome. Child elements that
        // come later in the stream are credited to the case that is open then.
        if (xml.name() == QLatin1String("testcase")) {
            cases.append({xml.attributes().value("name").toString(), QString()});
        } else if ((xml.name() == QLatin1String("failure") ||
                    xml.name() == QLatin1String("error")) &&
                   !cases.isEmpty()) {
            // A failure or error element marks the latest case with its element name. Such
            // elements before the first testcase are dropped because the list is still empty.
            cases.last().second = xml.name().toString();
        }
    }
    // Malformed XML throws away every case read so far. A report cut off mid-write then counts as
    // no cases at all, never as a shorter list that could still pass.
    return xml.hasError() ? QList<QPair<QString, QString>>() : cases;
}

// A missing file, or text that is not a JSON object, gives an empty object. The callers' value()
// lookups then yield 0, false or an empty array, so their comparisons fail instead of reading
// stale data.
QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// The simulated printer's fiscal memory of 64 KiB, byte for byte.
QByteArray FiscalMemory64() {
    // Sized to 65536 bytes, which is 64 KiB, to match the 64 set with setFiscalMemorySize in the
    // dump tests.
    QByteArray bytes(65536, '\0');
    const QByteArray mark("FPSIM-FM5-064KiB");
    // The first 16 bytes are the mark's characters. Every later byte comes from its own address,
    // so any shifted or dropped byte shows up in a comparison. For example, address 16 gives 255 -
    // 16 - 0 = 239.
    for (int a = 0; a < bytes.size(); ++a) {
        bytes[a] = a < mark.size() ? mark[a] : char((255 - a - a / 256 - a / 65536) & 0xFF);
    }
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // On failure QVERIFY returns from this helper only. The calling test goes on, but the failure
    // is already recorded for it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty. Comparisons against expected bytes
// then fail, and do not error out.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs tarvik-run with `arguments`, its output to /dev/null: its exit status and its peak
// resident memory in MiB (-1 when it did not run).
QPair<int, double> RunMeasured(const QStringList& arguments) {
    // Only the exit status and the peak are kept. The memory test needs nothing from the program's
    // output.
    const testsupport::MeasuredRun run = testsupport::RunTarvikRunMeasured(arguments);
    return {run.exitStatus, run.peakMb};
}

}  // namespace

// Runs tarvik-run as a separate program against the simulator held in sim_. Each test gets its
// files through file() and dir_ from testsupport::RunnerTest.
class TestRunnerModes : public testsupport::RunnerTest {
    Q_OBJECT

private:
    // Prepends the simulator's port and a fixed baud rate, so each test passes only the mode's own
    // arguments.
    RunResult run(const QStringList& arguments) {
        return testsupport::RunTarvikRun(
            QStringList{"--port", sim_->portPath(), "--baud", "115200"} + arguments);
    }

private slots:
    // Runs before every test function and every data row. Each case therefore starts from a new
    // simulator, with no journal, delay or unreadable area left over from the last one.
    void init() { startSimulator(); }
    // Dropping the simulator closes its pseudo-terminal before the next case starts one.
    void cleanup() { sim_.reset(); }

    // Only the option parser is exercised here; no program is started and no port is opened. The
    // error column holds the exact message expected, and an empty one means the arguments are
    // valid.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // empty: valid
        QTest::newRow("audit") << QStringList{"--audit-journal", "Z1-3", "--printer-verdict"}
                               << QString();
        QTest::newRow("dump") << QStringList{"--dump=fiscal", "--out", "f.rom", "--verify", "r"}
                              << QString();
        QTest::newRow("dump without out")
            << QStringList{"--dump", "code"} << QStringLiteral("--dump needs --out FILE");
        QTest::newRow("other memory") << QStringList{"--dump", "ram", "--out", "f"}
                                      << QStringLiteral("--dump must be code or fiscal");
        QTest::newRow("verify without dump") << QStringList{"--verify", "r", "s.inp"}
                                             << QStringLiteral("--out and --verify go with --dump");
        QTest::newRow("two modes")
            << QStringList{"--audit-journal", "all", "--dump", "code", "--out", "f"}
            << QStringLiteral("--audit-journal and --dump do not go together");
        QTest::newRow("mode and script") << QStringList{"--audit-journal", "all", "s.inp"}
                                         << QStringLiteral("--audit-journal runs no script");
        QTest::newRow("mode and station loop")
            << QStringList{"--dump", "code", "--out", "f", "--station-loop"}
            << QStringLiteral("--dump does not go with --check, --strict or --station-loop");
        QTest::newRow("printer verdict alone")
            << QStringList{"--printer-verdict", "s.inp"}
            << QStringLiteral("--printer-verdict goes with --audit-journal");
        QTest::newRow("retry in an audit")
            << QStringList{"--audit-journal", "all", "--retry", "2"}
            << QStringLiteral(
                   "--retry goes with a script only: --audit-journal sends no command again "
                   "(each exchange already makes its second attempt)");
        QTest::newRow("retry in a dump")
            << QStringList{"--dump", "code", "--out", "f", "--retry=1"}
            << QStringLiteral(
                   "--retry goes with a script only: --dump sends no command again (each "
                   "exchange already makes its second attempt)");
        // Zero retries is accepted with --dump, while --retry=1 in the row above is refused.
        QTest::newRow("no retry in a dump")
            << QStringList{"--dump", "code", "--out", "f", "--retry", "0"} << QString();
        // The "--out=" form gives an empty file name, which is refused on its own terms rather
        // than as a missing --out.
        QTest::newRow("empty out")
            << QStringList{"--dump", "code", "--out="} << QStringLiteral("--out needs a file name");
    }

    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        runner::RunOptions options;
        QString found;
        // The parser must succeed exactly when the row expects no error. The message it reports
        // must then equal the expected one, empty included.
        QCOMPARE(runner::ParseRunOptions(arguments, &options, &found), error.isEmpty());
        QCOMPARE(found, error);
    }

    // The audit finds the altered Z-report, and only that one, in its output, its report
    // and its summary.
    void auditFindsTheAlteredZReport() {
        JournalOptions journal;
        // Only Z3's stored digest is made to disagree. Every other Z-report should match.
        journal.alteredZ = 3;
        sim_->setJournal(journal);
        // The count is read after setJournal, because the journal set there decides how many
        // Z-reports exist.
        const int count = sim_->journal().zReports().size();
        const RunResult result = run({"--audit-journal", "all", "--printer-verdict", "--report",
                                      file("r.xml"), "--summary-json", file("s.json")});
        // A difference alone gives exit 1. Exit 2 is kept for reads that fail or audits of
        // nothing.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(
            result.out.contains("Z3 differs: stored " + sim_->journal().zReport(3)->storedDigest),
            result.out.constData());
        QVERIFY(result.out.contains("; the printer says not equal"));
        // With 5 Z-reports, for example, the last line must be "5 Z-reports: 4 matches, 1 differs,
        // 0 no data, 0 read failed".
        QVERIFY(result.out.endsWith(QByteArray::number(count) +
                                    " Z-reports: " + QByteArray::number(count - 1) +
                                    " matches, 1 differs, 0 no data, 0 read failed\n"));

        const QList<QPair<QString, QString>> cases = ReportCases(file("r.xml"));
        // The report holds one case per Z-report, in order Z1 to Zcount. Only Z3 carries a
        // failure.
        QCOMPARE(cases.size(), count);
        for (int k = 0; k < count; ++k) {
            QCOMPARE(cases[k].first, QStringLiteral("Z%1").arg(k + 1));
            QCOMPARE(cases[k].second, k + 1 == 3 ? QStringLiteral("failure") : QString());
        }
        const QJsonObject summary = ReadJson(file("s.json"));
        QCOMPARE(summary.value("exit").toInt(), 1);
        const QJsonArray zreports = summary.value("zreports").toArray();
        QCOMPARE(zreports.size(), count);
        // The JSON rows follow the same order, numbered from 1 rather than 0.
        for (int k = 0; k < count; ++k) {
            const QJsonObject row = zreports[k].toObject();
            QCOMPARE(row.value("z").toInt(), k + 1);
            QCOMPARE(row.value("verdict").toString(),
                     k + 1 == 3 ? QStringLiteral("differs") : QStringLiteral("matches"));
        }
    }

    void auditExitStatus_data() {
        QTest::addColumn<QString>("range");
        // The rows use 0 where no Z-report lacks data, and 2 to make Z2 the one without data.
        QTest::addColumn<quint32>("noDataZ");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("noPort");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("verdicts");
        QTest::newRow("every one matches")
            << "Z1-2" << 0u << false << false << 0 << "matches matches";
        // The range is written in lower case as "z2" and is still taken as Z2.
        QTest::newRow("no data") << "z2" << 2u << false << false << 1 << "no data";
        QTest::newRow("journal refused") << "Z1" << 0u << true << false << 2 << "read failed";
        // The port is gone, so there are no rows and the joined verdicts are the empty string.
        QTest::newRow("no printer") << "all" << 0u << false << true << 2 << "";
    }

    void auditExitStatus() {
        QFETCH(QString, range);
        QFETCH(quint32, noDataZ);
        QFETCH(bool, unavailable);
        QFETCH(bool, noPort);
        JournalOptions journal;
        journal.noDataZ = noDataZ;
        journal.unavailable = unavailable;
        sim_->setJournal(journal);
        if (noPort) {
            // The simulator is stopped before the run, so opening the port itself fails.
            sim_->stop();
        }
        const RunResult result = run({"--audit-journal", range, "--summary-json", file("s.json")});
        QTEST(result.exitCode, "exit");
        QStringList verdicts;
        // If the summary is missing, the loop sees an empty array and the verdict string stays
        // empty.
        for (const QJsonValue& row : ReadJson(file("s.json")).value("zreports").toArray()) {
            verdicts << row.toObject().value("verdict").toString();
        }
        QTEST(verdicts.join(QLatin1Char(' ')), "verdicts");
    }

    // An "I" answer that names no Z-report to audit is not a pass: exit 2 with the reason,
    // and the report holds an error case saying it.
    void auditOfNothingFails_data() {
        // The raw answer the simulator gives in place of its own. In the first row the fourth and
        // fifth fields are 9 and 3, which the reason calls the first and last Z-report.
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("first after last")
            << QByteArray("P,1000,200,9,3,1,2")
            << QByteArray("puts the first Z-report (9) after the last (3)");
        QTest::newRow("empty fields")
            << QByteArray("P,,,,,,") << QByteArray("gives no first and last Z-report");
        QTest::newRow("none yet") << QByteArray("P,1000,0,0,0,0,0")
                                  << QByteArray("names no Z-report");
    }

    void auditOfNothingFails() {
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, reason);
        JournalOptions journal;
        journal.infoAnswer = info;
        sim_->setJournal(journal);
        const RunResult result = run({"--audit-journal", "all", "--report", file("r.xml"),
                                      "--summary-json", file("s.json")});
        // Auditing nothing is exit 2, the same as a failed read.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(reason + ": nothing was audited"), result.err.constData());
        // The run stops before it announces any range to audit.
        QVERIFY(!result.out.contains("Z-reports to audit"));
        const QList<QPair<QString, QString>> cases = ReportCases(file("r.xml"));
        // With no Z-report to audit, the report still gets one case, an error, so it is never
        // empty.
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases[0].second, QStringLiteral("error"));
        QCOMPARE(ReadJson(file("s.json")).value("exit").toInt(), 2);
    }

    // The audit keeps no rows: tens of thousands of Z-reports take no more memory than two,
    // and the summary and the run's record still hold every one of them.
    void auditMemoryStaysBounded() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer keeps freed memory for a while: the peak says nothing here");
#endif
        // The full argument list is built here because RunMeasured does not go through run(). Both
        // runs write to the same summary, report and database files.
        const QStringList common{"--port",         sim_->portPath(), "--baud",   "115200",
                                 "--summary-json", file("s.json"),   "--report", file("r.xml"),
                                 "--results",      file("a.sqlite")};
        // This small run sets the baseline peak that the large run is measured against.
        const QPair<int, double> small =
            RunMeasured(common + QStringList{"--audit-journal", "Z1-2"});
        QCOMPARE(small.first, 0);
        const int count = 30000;
        const QPair<int, double> large = RunMeasured(
            common + QStringList{"--audit-journal", QStringLiteral("Z1-%1").arg(count)});
        QCOMPARE(large.first, 1);  // the Z-reports past the journal's last have no data
        // The large run may use at most 12 MiB more than the two-report run. Memory that grows
        // with the number of rows would go far beyond that for 30000 Z-reports.
        QVERIFY2(large.second - small.second < 12,
                 qPrintable(QStringLiteral("peak %1 MiB for %2 Z-reports, %3 MiB for 2")
                                .arg(large.second)
                                .arg(count)
                                .arg(small.second)));
        const QJsonObject summary = ReadJson(file("s.json"));
        const QJsonArray zreports = summary.value("zreports").toArray();
        QCOMPARE(zreports.size(), count);
        // "sent" counts every Z-report asked for. "passed" counts only those that match, which is
        // the journal's real size.
        QCOMPARE(summary.value("sent").toInt(), count);
        QCOMPARE(summary.value("passed").toInt(), sim_->journal().zReports().size());
        QCOMPARE(zreports[0].toObject().value("verdict").toString(), QStringLiteral("matches"));
        QCOMPARE(zreports[0].toObject().value("stored_digest").toString(),
                 QString::fromLatin1(sim_->journal().zReport(1)->storedDigest));
        // The last row sits past the journal's end, so it has no data. The matching first row
        // shows that the stored digest is still written out.
        QCOMPARE(zreports[count - 1].toObject().value("z").toInt(), count);
        QCOMPARE(zreports[count - 1].toObject().value("verdict").toString(),
                 QStringLiteral("no data"));
        QCOMPARE(ReportCases(file("r.xml")).size(), count);

        records::StationRecord station;
        QString error;
        QVERIFY2(station.open(file("a.sqlite"), &error), qPrintable(error));
        QSqlQuery q(station.database());
        // Both runs write into one database. Joining to runs and filtering on sent = 30000 picks
        // the large run's rows alone, leaving out the two from the small run.
        QVERIFY(q.exec(
            QStringLiteral(
                "SELECT COUNT(*), MIN(a.z), MAX(a.z), SUM(a.verdict = 'matches') FROM audit_rows a "
                "JOIN runs r ON r.run_id = a.run_id WHERE r.sent = %1")
                .arg(count)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), count);
        QCOMPARE(q.value(1).toInt(), 1);
        QCOMPARE(q.value(2).toInt(), count);
        // SUM over a comparison counts the rows whose verdict is "matches". It must equal the
        // journal's size, as "passed" did.
        QCOMPARE(q.value(3).toInt(), sim_->journal().zReports().size());
    }

    // The image written is the memory byte for byte; the reference decides 0 or 1; a read
    // that ends early is partial, written as far as it went, and exits 2.
    void dumpWritesAndVerifies() {
        sim_->setFiscalMemorySize(64);
        const QByteArray memory = FiscalMemory64();
        // This reference is identical to the simulated memory, so the first run must verify as
        // equal.
        WriteFile(file("same.rom"), memory);
        RunResult result = run({"--dump", "fiscal", "--out", file("a.rom"), "--verify",
                                file("same.rom"), "--report", file("r.xml")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(ReadFile(file("a.rom")), memory);
        // The printed length groups thousands with commas.
        QVERIFY2(result.out.contains("Length: 65,536 bytes\n"), result.out.constData());
        QVERIFY(result.out.contains("Equal to the reference\n"));
        QCOMPARE(ReportCases(file("r.xml")),
                 (QList<QPair<QString, QString>>{{QStringLiteral("fiscal memory"), QString()}}));

        QByteArray other = memory;
        // Flipping the lowest bit of one byte gives exactly one difference. The text prints its
        // address as 01234 in hex, while the JSON holds 0x1234 as the number 4660.
        other[0x1234] = char(other[0x1234] ^ 0x01);
        WriteFile(file("other.rom"), other);
        result = run({"--dump", "fiscal", "--out", file("b.rom"), "--verify", file("other.rom"),
                      "--summary-json", file("s.json")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.contains("1 byte differs\nFirst differences at: 01234\n"));
        const QJsonObject verify = ReadJson(file("s.json")).value("verify").toObject();
        QCOMPARE(verify.value("equal").toBool(), false);
        QCOMPARE(verify.value("differing_bytes").toInt(), 1);
        QCOMPARE(verify.value("first_differences").toArray(), QJsonArray{0x1234});

        // The read fails at 0x1000, so only the first 4096 bytes can be read.
        sim_->setUnreadableArea(fpsim::Memory::Fiscal, {0x1000, 0x1040, false});
        result = run({"--dump", "fiscal", "--out", file("c.rom"), "--verify", file("same.rom"),
                      "--summary-json", file("s.json")});
        QCOMPARE(result.exitCode, 2);
        // The partial image is still written, and it holds exactly the bytes read before the
        // failing address.
        QCOMPARE(ReadFile(file("c.rom")), memory.left(0x1000));
        QVERIFY(result.out.contains("Length: 4,096 bytes (partial image: the read ended early)"));
        QVERIFY(result.out.contains("The image is partial: the read ended early"));
        // It is partial even though the reference is the full memory. Exit 2 comes ahead of any
        // verdict on equality.
        QCOMPARE(ReadJson(file("s.json")).value("partial").toBool(), true);
    }

    // A reference that cannot be read stops the run before the port opens: nothing written.
    void unreadableReference() {
        const RunResult result =
            run({"--dump", "code", "--out", file("a.bin"), "--verify", file("missing.bin")});
        // Exit 64 is used for errors found before any exchange, as here.
        QCOMPARE(result.exitCode, 64);
        QVERIFY(result.err.contains("--verify: Cannot open file"));
        QVERIFY(!QFile::exists(file("a.bin")));
        // No request reached the simulator, which shows the check ran before the port was used.
        QCOMPARE(sim_->requestCount(), 0);
    }

    // --out naming the reference by any path is refused before the port opens, and the
    // reference stays as it was.
    void outputNeverOverwritesTheReference_data() {
        QTest::addColumn<QString>("out");  // relative to the test's folder
        QTest::newRow("same path") << QStringLiteral("ref.bin");
        QTest::newRow("another spelling") << QStringLiteral("sub/../ref.bin");
        QTest::newRow("symbolic link") << QStringLiteral("link.bin");
        QTest::newRow("hard link") << QStringLiteral("hard.bin");
        QTest::newRow("through a linked folder") << QStringLiteral("folder-link/ref.bin");
    }

    void outputNeverOverwritesTheReference() {
        QFETCH(QString, out);
        const QByteArray reference("reference image");
        WriteFile(file("ref.bin"), reference);
        // Creating "sub" makes the path sub/../ref.bin resolve to ref.bin.
        QDir(dir_.path()).mkpath(QStringLiteral("sub"));
        QFile::link(file("ref.bin"), file("link.bin"));
        // EEXIST is taken as success, so a hard.bin that already exists does not fail the setup.
        QCOMPARE(::link(QFile::encodeName(file("ref.bin")).constData(),
                        QFile::encodeName(file("hard.bin")).constData()) == 0 ||
                     errno == EEXIST,
                 true);
        // A symbolic link to the test folder, so folder-link/ref.bin reaches the same file through
        // another folder name.
        QFile::link(dir_.path(), file("folder-link"));

        const RunResult result =
            run({"--dump", "code", "--out", file(out), "--verify", file("ref.bin")});
        QCOMPARE(result.exitCode, 64);
        QVERIFY2(result.err.contains("--out and --verify name the same file"),
                 result.err.constData());
        // The reference is compared byte for byte to show the refused run left it untouched.
        QCOMPARE(ReadFile(file("ref.bin")), reference);
        QCOMPARE(sim_->requestCount(), 0);
    }

    // An image that cannot be written whole leaves no file under --out, an earlier one
    // neither, and says why: exit 64.
    void dumpOnAFullDisk_data() {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("no earlier image") << false;
        QTest::newRow("an earlier image") << true;
    }

    void dumpOnAFullDisk() {
        QFETCH(bool, earlier);
        testsupport::FullDisk disk;
        REQUIRE_FULL_DISK(disk, 16);
        const QString out = disk.file(QStringLiteral("fm.rom"));
        if (earlier) {
            // The earlier image is written before the disk is filled, so it exists with no room
            // left for a new one.
            WriteFile(out, "an earlier image");
        }
        QVERIFY(disk.fill());
        sim_->setFiscalMemorySize(64);
        const RunResult result = run({"--dump", "fiscal", "--out", out});
        // The whole memory was read, as the printed length shows. Only the writing failed, and
        // that gives exit 64, not 2.
        QCOMPARE(result.exitCode, 64);
        // The message ends differently in the two cases: it says whether an earlier file was
        // removed or no file was made.
        const QByteArray said = "cannot write " + out.toUtf8() + ": No space left on device; " +
                                (earlier ? "the earlier file was removed" : "no file was made");
        QVERIFY2(result.err.contains(said), result.err.constData());
        QVERIFY(!QFile::exists(out));
        QVERIFY(result.out.contains("Length: 65,536 bytes\n"));
    }

    // SIGTERM during an audit: it stops, the report holds the Z-reports done, exit 4.
    void signalStopsTheAudit() {
        // Each answer is delayed by 20, so the audit is still running when the signal arrives.
        sim_->setAnswerDelay(20);
        QProcess process;
        QVERIFY(testsupport::StartTarvikRun(process, {"--port", sim_->portPath(), "--audit-journal",
                                                      "all", "--report", file("r.xml")}));
        QByteArray out;
        // Output is collected until Z1's line appears, or until a wait times out. The signal then
        // falls after at least one Z-report.
        while (!out.contains("Z1 ") && process.waitForReadyRead(kRunTimeoutMs)) {
            out += process.readAllStandardOutput();
        }
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(kRunTimeoutMs));
        // Exit 4 is the status for a run stopped by the signal.
        QCOMPARE(process.exitCode(), 4);
        const QList<QPair<QString, QString>> cases = ReportCases(file("r.xml"));
        QVERIFY(!cases.isEmpty());
        // The report keeps the Z-reports finished before the stop, which are fewer than the
        // journal holds, starting with a passing Z1.
        QVERIFY(cases.size() < sim_->journal().zReports().size());
        QCOMPARE(cases.first(), qMakePair(QStringLiteral("Z1"), QString()));
    }
};

// The class is declared with Q_OBJECT inside this .cpp, so the generated moc file is included
// below and QTEST_MAIN supplies main.
QTEST_MAIN(TestRunnerModes)
#include "test_runner_modes.moc"
