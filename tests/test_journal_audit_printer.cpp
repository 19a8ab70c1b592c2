// The journal audit against the simulated printer over a pseudo-terminal: the altered
// Z-report found, ranges and Z-reports without data, Cancel, refused and lost reads,
// 0x00 bytes in lines, journal information that gives nothing to audit, and the digests
// read for an audit of a saved text.

#include "journal/JournalAudit.h"
#include "support/AuditData.h"
#include "support/SimLink.h"

#include <QtTest>

using fpsim::JournalOptions;

Q_DECLARE_METATYPE(fpsim::Fault)

namespace {

// Collects rows; cancels once `cancelAfterRows` rows are done (-1: never).
struct Recorder : AuditListener {
    int total = -1;
    QList<AuditRow> rows;
    int cancelAfterRows = -1;
    void started(int count) override { total = count; }
    void rowDone(const AuditRow& row) override { rows << row; }
    bool cancelRequested() override {
        return cancelAfterRows >= 0 && rows.size() >= cancelAfterRows;
    }
};

}  // namespace

class JournalAuditPrinterTest : public QObject {
    Q_OBJECT

private slots:
    void findsTheAlteredZReportOnly();
    void rangeAndNoData();
    void cancelKeepsRowsDone();
    void refusedAndLostReads_data();
    void refusedAndLostReads();
    void zeroBytesAreData();
    void absurdJournalInformation_data();
    void absurdJournalInformation();
    void digestsFromPrinterForSavedText();
};

void JournalAuditPrinterTest::findsTheAlteredZReportOnly() {
    SimLink link;
    QString error;
    QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
    JournalOptions options;
    options.alteredZ = 4;
    link.sim.setJournal(options);
    const fpsim::Journal journal = link.sim.journal();

    Recorder recorder;
    AuditSettings settings;
    settings.askPrinterVerdict = true;
    QCOMPARE(RunJournalAudit(settings, recorder), AuditEnd::Completed);
    QCOMPARE(recorder.total, 7);
    QCOMPARE(Verdicts(recorder.rows), Expected(7, {{4, AuditVerdict::Differs}}));
    for (const AuditRow& row : recorder.rows) {
        const fpsim::Journal::ZReport* report = journal.zReport(row.z);
        QCOMPARE(row.storedDigest, report->storedDigest);
        QCOMPARE(row.computedDigest, Sha1(journal.zReportText(row.z)));
        QCOMPARE(row.document, QByteArray::number(report->documentNumber));
        QCOMPARE(row.dateTime, report->dateTime);
        QCOMPARE(row.lines, report->lineCount);
        QCOMPARE(row.bytes, qint64(journal.zReportText(row.z).size()));
        QCOMPARE(row.printerVerdict, QByteArray(row.z == 4 ? "not equal" : "correct"));
    }
    QVERIFY(link.tk.shown().empty());
}

void JournalAuditPrinterTest::rangeAndNoData() {
    SimLink link;
    QString error;
    QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
    JournalOptions options;
    options.noDataZ = 3;
    link.sim.setJournal(options);

    Recorder recorder;
    AuditSettings settings;
    QByteArray rangeError;
    QVERIFY(ParseAuditRange("Z2-11", &settings.range, &rangeError));
    QCOMPARE(RunJournalAudit(settings, recorder), AuditEnd::Completed);
    // Z-reports past the journal's last do not exist: no stored digest, no text.
    const quint32 count = link.sim.journal().zReports().size();
    QVERIFY(count >= 5 && count < 11);
    QMap<quint32, AuditVerdict> expected = Expected(11, {{3, AuditVerdict::NoData}});
    for (quint32 z = count + 1; z <= 11; ++z) {
        expected[z] = AuditVerdict::NoData;
    }
    expected.remove(1);
    QCOMPARE(Verdicts(recorder.rows), expected);
    QCOMPARE(recorder.rows[1].note, QByteArray("no journal text"));
    QCOMPARE(recorder.rows.last().note, QByteArray("no stored digest"));
    QVERIFY(recorder.rows[1].printerVerdict.isEmpty());  // not asked for
}

void JournalAuditPrinterTest::cancelKeepsRowsDone() {
    SimLink link;
    QString error;
    QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
    Recorder recorder;
    recorder.cancelAfterRows = 2;
    QCOMPARE(RunJournalAudit(AuditSettings(), recorder), AuditEnd::Cancelled);
    QCOMPARE(recorder.rows.size(), 2);

    // The printer's read was left in the middle of nothing: a new audit starts clean.
    Recorder again;
    QCOMPARE(RunJournalAudit(AuditSettings(), again), AuditEnd::Completed);
    QCOMPARE(Verdicts(again.rows), Expected(7, {}));
}

void JournalAuditPrinterTest::refusedAndLostReads_data() {
    QTest::addColumn<fpsim::Fault>("fault");
    QTest::addColumn<QByteArray>("note");
    QTest::newRow("silent") << fpsim::Fault::NoAnswer << QByteArray("no answer from the printer");
    QTest::newRow("garbled") << fpsim::Fault::BadChecksum
                             << QByteArray("a garbled answer from the printer (a wrong checksum)");
    QTest::newRow("another command")
        << fpsim::Fault::WrongCmd
        << QByteArray("a garbled answer from the printer (another command number)");
}

void JournalAuditPrinterTest::refusedAndLostReads() {
    QFETCH(fpsim::Fault, fault);
    SimLink link;
    QString error;
    QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
    AuditSettings settings;
    QByteArray rangeError;
    QVERIFY(ParseAuditRange("Z1-3", &settings.range, &rangeError));

    // A journal the printer will not give: every Z-report is "read failed", the audit
    // goes on to the next.
    JournalOptions options;
    options.unavailable = true;
    link.sim.setJournal(options);
    Recorder refused;
    QCOMPARE(RunJournalAudit(settings, refused), AuditEnd::Completed);
    QCOMPARE(Verdicts(refused.rows), (QMap<quint32, AuditVerdict>{{1, AuditVerdict::ReadFailed},
                                                                  {2, AuditVerdict::ReadFailed},
                                                                  {3, AuditVerdict::ReadFailed}}));
    QVERIFY(refused.rows[0].note.startsWith("the printer refused the request"));

    // A printer that stops answering, or answers garbage, in the middle of a text: that
    // row fails, says which it was, and the audit stops there rather than wait out every
    // remaining Z-report.
    link.sim.setJournal(JournalOptions());
    struct Lose : Recorder {
        fpsim::Simulator* sim = nullptr;
        fpsim::Fault fault = fpsim::Fault::NoAnswer;
        int firstRequest = 0;
        bool cancelRequested() override {
            // Faulty from the sixth request of the audit on.
            if (sim->requestCount() == firstRequest + 5) {
                sim->setFault(fault);
            }
            return false;
        }
    } lose;
    lose.sim = &link.sim;
    lose.fault = fault;
    lose.firstRequest = link.sim.requestCount();
    QByteArray why;
    QCOMPARE(RunJournalAudit(settings, lose, &why), AuditEnd::LinkFailed);
    QCOMPARE(lose.rows.size(), 1);
    QCOMPARE(lose.rows[0].verdict, AuditVerdict::ReadFailed);
    QTEST(lose.rows[0].note, "note");
    QTEST(why, "note");
    QVERIFY(lose.rows[0].lines > 0);
}

// A journal line holding a 0x00 byte is hashed whole: an honest one matches, and bytes
// added after a 0x00 are found.
void JournalAuditPrinterTest::zeroBytesAreData() {
    SimLink link;
    QString error;
    QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
    JournalOptions options;
    options.zeroByteZ = 2;
    options.alteredZ = 4;
    options.alteredTail = QByteArray(
        "\0"
        "99.00",
        6);
    link.sim.setJournal(options);
    const fpsim::Journal journal = link.sim.journal();
    QVERIFY(journal.zReportText(2).contains('\0'));
    QVERIFY(
        journal.zReportText(4).contains(QByteArray("\0"
                                                   "99.00",
                                                   6)));

    Recorder recorder;
    QCOMPARE(RunJournalAudit(AuditSettings(), recorder), AuditEnd::Completed);
    QCOMPARE(Verdicts(recorder.rows), Expected(7, {{4, AuditVerdict::Differs}}));
    QCOMPARE(recorder.rows[1].computedDigest, Sha1(journal.zReportText(2)));
    QCOMPARE(recorder.rows[1].bytes, qint64(journal.zReportText(2).size()));
    QCOMPARE(recorder.rows[3].computedDigest, Sha1(journal.zReportText(4)));

    // The saved text against the printer's digests: the same verdicts.
    QList<ReferenceDigest> digests;
    QCOMPARE(ReadReferenceDigests(AuditRange(), recorder, &digests), AuditEnd::Completed);
    QCOMPARE(Verdicts(AuditJournalText(JournalLines(journal), digests)),
             Expected(7, {{4, AuditVerdict::Differs}}));
}

// An "I" answer that gives nothing to audit is no pass: the audit ends at once and says
// why, before any Z-report is counted.
void JournalAuditPrinterTest::absurdJournalInformation_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("first after last")
        << QByteArray("P,16777216,40000,9,3,1,50")
        << QByteArray(
               "the journal information \"P,16777216,40000,9,3,1,50\" puts the first "
               "Z-report (9) after the last (3)");
    QTest::newRow("empty fields") << QByteArray("P,,,,,,")
                                  << QByteArray(
                                         "the journal information \"P,,,,,,\" gives no "
                                         "first and last Z-report");
    QTest::newRow("too few fields")
        << QByteArray("P,100,20")
        << QByteArray("the journal information \"P,100,20\" gives no first and last Z-report");
    QTest::newRow("not numbers")
        << QByteArray("P,100,20,1x,-5")
        << QByteArray(
               "the journal information \"P,100,20,1x,-5\" gives no first and last "
               "Z-report");
    QTest::newRow("no Z-report yet")
        << QByteArray("P,100,20,0,0,0,0")
        << QByteArray("the journal information \"P,100,20,0,0,0,0\" names no Z-report");
}

void JournalAuditPrinterTest::absurdJournalInformation() {
    QFETCH(QByteArray, info);
    SimLink link;
    QString error;
    QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
    JournalOptions options;
    options.infoAnswer = info;
    link.sim.setJournal(options);
    Recorder recorder;
    QByteArray why;
    QCOMPARE(RunJournalAudit(AuditSettings(), recorder, &why), AuditEnd::RangeFailed);
    QTEST(why, "why");
    QCOMPARE(recorder.total, -1);
    QVERIFY(recorder.rows.isEmpty());
    QList<ReferenceDigest> digests;
    QCOMPARE(ReadReferenceDigests(AuditRange(), recorder, &digests, &why), AuditEnd::RangeFailed);
    QTEST(why, "why");
}

void JournalAuditPrinterTest::digestsFromPrinterForSavedText() {
    SimLink link;
    QString error;
    QVERIFY2(link.open(QStringLiteral("115200"), &error), qPrintable(error));
    // The text saved before the journal was altered is audited against what the printer
    // holds now: the digests it stored and the byte counts of its texts.
    JournalOptions options;
    options.noDataZ = 5;
    const fpsim::Journal saved(options);
    options.alteredZ = 2;
    link.sim.setJournal(options);

    Recorder recorder;
    QList<ReferenceDigest> digests;
    QCOMPARE(ReadReferenceDigests(AuditRange(), recorder, &digests), AuditEnd::Completed);
    QCOMPARE(digests.size(), 9);
    QCOMPARE(digests[4].bytes, 0);  // no text of Z-report 5
    QCOMPARE(digests[1].bytes, qint64(saved.zReportText(2).size()));
    QCOMPARE(Verdicts(AuditJournalText(JournalLines(saved), digests)),
             Expected(9, {{5, AuditVerdict::NoData}}));
    QCOMPARE(Verdicts(AuditJournalText(JournalLines(link.sim.journal()), digests)),
             Expected(9, {{2, AuditVerdict::Differs}, {5, AuditVerdict::NoData}}));
}

QTEST_MAIN(JournalAuditPrinterTest)
#include "test_journal_audit_printer.moc"
