// The offline journal audit of a saved journal text: Z-reports found, altered, missing
// and out of place, digests of a part of the range against a text saved whole, and an
// audit stopped part way.

#include "journal/JournalAudit.h"
#include "support/AuditData.h"
#include "toolkit/Cp1251.h"

#include <QtTest>

using fpsim::JournalOptions;

#define COMMA ,

class JournalAuditOfflineTest : public QObject {
    Q_OBJECT

private slots:
    void offlineAudit_data();
    void offlineAudit();
    void offlineSubrange_data();
    void offlineSubrange();
    void offlineAuditStops();
};

void JournalAuditOfflineTest::offlineAudit_data() {
    QTest::addColumn<quint32>("alteredZ");
    QTest::addColumn<quint32>("noDataZ");
    QTest::addColumn<bool>("withBytes");
    QTest::addColumn<bool>("cut");  // the saved text ends inside the last Z-report's text
    QTest::addColumn<QMap<quint32, AuditVerdict>>("others");
    using V = AuditVerdict;
    QTest::newRow("intact, counts") << 0u << 0u << true << false << QMap<quint32, V>{};
    QTest::newRow("intact, digests alone") << 0u << 0u << false << false << QMap<quint32, V>{};
    QTest::newRow("altered, counts")
        << 3u << 0u << true << false << QMap<quint32, V>{{3, V::Differs}};
    // Without counts the text after the altered one tells where it ends.
    QTest::newRow("altered, digests alone")
        << 3u << 0u << false << false << QMap<quint32, V>{{3, V::Differs}};
    QTest::newRow("text gone, counts")
        << 0u << 2u << true << false << QMap<quint32, V>{{2, V::NoData}};
    QTest::newRow("text gone, digests alone")
        << 0u << 2u << false << false << QMap<quint32, V>{{2, V::NoData}};
    // A line added to a text: found by its digest nowhere; its byte count no longer ends
    // on its last line, but the texts after it are still found by their digests.
    QTest::newRow("line added, counts")
        << 0u << 0u << true << false << QMap<quint32, V>{{4, V::Differs}};
    QTest::newRow("cut short, counts")
        << 0u << 0u << true << true << QMap<quint32, V>{{7, V::Differs}};
}

void JournalAuditOfflineTest::offlineAudit() {
    QFETCH(quint32, alteredZ);
    QFETCH(quint32, noDataZ);
    QFETCH(bool, withBytes);
    QFETCH(bool, cut);
    QFETCH(QMap<quint32 COMMA AuditVerdict>, others);
    JournalOptions options;
    options.alteredZ = alteredZ;
    options.noDataZ = noDataZ;
    const fpsim::Journal journal(options);
    const int count = journal.zReports().size();
    QCOMPARE(count, noDataZ ? 9 : 7);  // as the rows above expect

    QList<QByteArray> lines = JournalLines(journal);
    if (QByteArray(QTest::currentDataTag()).startsWith("line added")) {
        lines.insert(journal.zReport(4)->firstLine + 3, "ДОБАВЕН РЕД");
    }
    if (cut) {
        const fpsim::Journal::ZReport& last = journal.zReports().last();
        lines.resize(last.firstLine + last.lineCount / 2);
    }
    QList<ReferenceDigest> digests = StoredDigests(journal, withBytes);
    if (noDataZ && withBytes) {
        digests[noDataZ - 1].bytes = 0;  // as the printer counts a Z-report without text
    }
    const QList<AuditRow> rows = AuditJournalText(lines, digests);
    QCOMPARE(Verdicts(rows), Expected(count, others));
    for (const AuditRow& row : rows) {
        if (row.verdict == AuditVerdict::Matches || row.z == alteredZ) {
            // A text that differs is placed between its neighbours: its digest is that of
            // its altered lines.
            QCOMPARE(row.computedDigest, Sha1(journal.zReportText(row.z)));
            QCOMPARE(row.bytes, qint64(journal.zReportText(row.z).size()));
        }
    }
}

// Digests of a few Z-reports (as "Saved Text vs Printer..." reads for a range) against a
// text saved whole: the texts are found where they are, whatever comes before them.
void JournalAuditOfflineTest::offlineSubrange_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<quint32>("alteredZ");
    QTest::addColumn<bool>("withBytes");
    QTest::addColumn<QMap<quint32, AuditVerdict>>("others");
    using V = AuditVerdict;
    for (const bool withBytes : {true, false}) {
        const char* counts = withBytes ? ", counts" : ", digests alone";
        QTest::addRow("Z4-5%s", counts) << 4 << 5 << 0u << withBytes << QMap<quint32, V>{};
        QTest::addRow("Z7%s", counts) << 7 << 7 << 0u << withBytes << QMap<quint32, V>{};
        QTest::addRow("Z3-6, Z5 altered%s", counts)
            << 3 << 6 << 5u << withBytes << QMap<quint32, V>{{5, V::Differs}};
        // The first text of the range altered: it runs from the start of the saved text
        // to the next text found.
        QTest::addRow("Z4-6, Z4 altered%s", counts)
            << 4 << 6 << 4u << withBytes << QMap<quint32, V>{{4, V::Differs}};
    }
}

void JournalAuditOfflineTest::offlineSubrange() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(quint32, alteredZ);
    QFETCH(bool, withBytes);
    QFETCH(QMap<quint32 COMMA AuditVerdict>, others);
    JournalOptions options;
    options.alteredZ = alteredZ;
    const fpsim::Journal journal(options);
    const QList<ReferenceDigest> digests =
        StoredDigests(journal, withBytes).mid(first - 1, last - first + 1);
    const QList<AuditRow> rows = AuditJournalText(JournalLines(journal), digests);
    QMap<quint32, AuditVerdict> expected;
    for (int z = first; z <= last; ++z) {
        expected[z] = others.value(z, AuditVerdict::Matches);
    }
    QCOMPARE(Verdicts(rows), expected);
    for (const AuditRow& row : rows) {
        if (row.verdict == AuditVerdict::Matches || (row.z == alteredZ && int(row.z) != first)) {
            QCOMPARE(row.computedDigest, Sha1(journal.zReportText(row.z)));
        }
    }
}

// The offline audit reports its progress and stops when asked, keeping the rows done.
void JournalAuditOfflineTest::offlineAuditStops() {
    const fpsim::Journal journal;
    const QList<ReferenceDigest> digests = StoredDigests(journal, false);
    QList<int> seen;
    bool cancelled = true;
    QList<AuditRow> rows = AuditJournalText(
        JournalLines(journal), digests,
        [&](int done, int total) {
            seen << done;
            return total == digests.size();
        },
        &cancelled);
    QVERIFY(!cancelled);
    QCOMPARE(rows.size(), digests.size());
    QCOMPARE(seen.first(), 0);
    QCOMPARE(seen.last(), int(digests.size()));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));

    // Every digest wrong, as in a text an editor saved again in another encoding: the
    // search from every start is stopped too.
    QList<QByteArray> utf8;
    for (const QByteArray& line : JournalLines(journal)) {
        utf8 << FromCp1251(line).toUtf8();
    }
    int calls = 0;
    rows = AuditJournalText(
        utf8, digests, [&](int, int) { return ++calls < 3; }, &cancelled);
    QVERIFY(cancelled);
    QCOMPARE(calls, 3);
    QVERIFY(rows.size() < digests.size());
}

QTEST_MAIN(JournalAuditOfflineTest)
#include "test_journal_audit_offline.moc"
