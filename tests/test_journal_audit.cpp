// The journal audit's pieces: the range typed, the bytes it hashes against what the
// journal window hashes, the printer's answers, the progress text, and failed rows.

#include "journal/JournalAudit.h"
#include "journal/JournalLogic.h"
#include "support/AuditData.h"
#include "toolkit/Cp1251.h"
#include "toolkit/LineView.h"
#include "toolkit/ViewBytes.h"

#include <QtTest>

class JournalAuditTest : public QObject {
    Q_OBJECT

private slots:
    void ranges_data();
    void ranges();
    void hashesWhatTheWindowHashes();
    void answers();
    void progressText_data();
    void progressText();
    void failedRows_data();
    void failedRows();
};

void JournalAuditTest::ranges_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("all");
    QTest::addColumn<uint>("first");
    QTest::addColumn<uint>("last");
    // "all" and the single letter "A" both mean the whole journal. In that case first and last are
    // not checked.
    QTest::newRow("all") << QByteArray("all") << true << true << 0u << 0u;
    QTest::newRow("A") << QByteArray("A") << true << true << 0u << 0u;
    QTest::newRow("one") << QByteArray("Z7") << true << false << 7u << 7u;
    // The letter may be lower case, and blanks around the text are dropped.
    QTest::newRow("span, lower case, blanks")
        << QByteArray(" z2-15 ") << true << false << 2u << 15u;
    QTest::newRow("nine digits") << QByteArray("Z999999999") << true << false << 999999999u
                                 << 999999999u;
    // A span may cover at most 100000 reports: 5 to 100004 is 100000, while 5 to 100005 is 100001
    // and is refused.
    QTest::newRow("largest span") << QByteArray("Z5-100004") << true << false << 5u << 100004u;
    QTest::newRow("span too large") << QByteArray("Z5-100005") << false << false << 0u << 0u;
    // A number may have at most nine digits.
    QTest::newRow("ten digits") << QByteArray("Z1234567890") << false << false << 0u << 0u;
    QTest::newRow("backwards") << QByteArray("Z5-2") << false << false << 0u << 0u;
    QTest::newRow("no number") << QByteArray("Z") << false << false << 0u << 0u;
    QTest::newRow("open end") << QByteArray("Z1-") << false << false << 0u << 0u;
    QTest::newRow("documents") << QByteArray("D1-2") << false << false << 0u << 0u;
    QTest::newRow("empty") << QByteArray("") << false << false << 0u << 0u;
}

void JournalAuditTest::ranges() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    AuditRange range;
    QByteArray error;
    QCOMPARE(ParseAuditRange(text, &range, &error), ok);
    // An error text is set exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
    if (ok) {
        QTEST(range.all, "all");
        if (!range.all) {
            QTEST(uint(range.first), "first");
            QTEST(uint(range.last), "last");
        }
    }
}

void JournalAuditTest::hashesWhatTheWindowHashes() {
    // Lines as they come from the printer, with every byte a journal line can carry
    // (Cyrillic, 0x98, tabs, CR, LF and other control bytes, markup), shown in the view
    // as the window's Read shows them; the whole text selected is what its SHA-1 hashes.
    QList<QByteArray> lines = {"", "ОБЩО 12.30", "<b>&amp;</b> \"q\" 'a'", "\t\x01\x1B\x7F"};
    // The loop starts at 1, so byte 0 is not among the bytes tested.
    QByteArray everyByte;
    for (int b = 1; b < 256; ++b) {
        everyByte += char(b);
    }
    lines << everyByte;
    LineView view;
    JournalTextDigest digest;
    for (const QByteArray& line : lines) {
        view.appendLine(FromCp1251(line));
        digest.addLine(line);
    }
    const QByteArray windowBytes = toolkit::ViewBytes(view.plainText());
    // Converting the lines from CP1251 for display and then reading the view back must give the
    // same bytes as joining the raw lines.
    QCOMPARE(windowBytes, JoinJournalLines(lines));
    QCOMPARE(digest.hex(), Sha1(windowBytes));
    QCOMPARE(digest.lines(), lines.size());
    // The digest's byte count covers all of the joined text the window hashes.
    QCOMPARE(digest.bytes(), qint64(windowBytes.size()));
    bool cancel = false;
    // SelectionDigest is given a cancel flag that stays false, so it hashes the whole selection.
    QCOMPARE(digest.hex(), SelectionDigest(windowBytes, &cancel));
}

void JournalAuditTest::answers() {
    StoredDigest stored;
    QVERIFY(ParseStoredDigest("P,12,05-01-2026 22:03:17,ABCDEF", &stored));
    QCOMPARE(stored.document, QByteArray("12"));
    QCOMPARE(stored.dateTime, QByteArray("05-01-2026 22:03:17"));
    QCOMPARE(stored.digest, QByteArray("ABCDEF"));
    // A stored digest needs its document, date-time and digest fields. A bare status or a status
    // with only a document number is rejected.
    QVERIFY(!ParseStoredDigest("F", &stored));
    QVERIFY(!ParseStoredDigest("P,12", &stored));

    QCOMPARE(ParsePrinterCheck("P,8,1203,AB").verdict, QByteArray("correct"));
    QCOMPARE(ParsePrinterCheck("P,8,1203,AB").bytes, 1203);
    QCOMPARE(ParsePrinterCheck("N,8,1190,AB,CD").verdict, QByteArray("not equal"));
    QCOMPARE(ParsePrinterCheck("N,8,1190,AB,CD").bytes, 1190);
    // A bare "N" means no data and gives 0 bytes, while a bare "P" has no byte count and gives -1.
    QCOMPARE(ParsePrinterCheck("N").verdict, QByteArray("no data"));
    QCOMPARE(ParsePrinterCheck("N").bytes, 0);
    QCOMPARE(ParsePrinterCheck("P").bytes, -1);

    // Digests are compared without regard to case, and an empty digest never matches.
    QCOMPARE(CompareDigests("abcdef0123", "ABCDEF0123"), AuditVerdict::Matches);
    QCOMPARE(CompareDigests("ABCDEF0123", "ABCDEF0124"), AuditVerdict::Differs);
    QCOMPARE(CompareDigests("", "ABCDEF0124"), AuditVerdict::Differs);
}

void JournalAuditTest::progressText_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QByteArray>("text");
    // No time left is given when none are done or when all are done.
    QTest::newRow("none done") << 0 << 40 << qint64(500) << QByteArray("0 of 40 Z-reports");
    // The time left is the elapsed time per report times the reports remaining: 10000 ms / 10 × 30
    // = 30 s, shown as 0:30. In the next row, 2000 ms × 99 = 198 s, shown as 3:18.
    QTest::newRow("a quarter in 10 s")
        << 10 << 40 << qint64(10000) << QByteArray("10 of 40 Z-reports, about 0:30 left");
    QTest::newRow("minutes") << 1 << 100 << qint64(2000)
                             << QByteArray("1 of 100 Z-reports, about 3:18 left");
    QTest::newRow("all done") << 40 << 40 << qint64(90000) << QByteArray("40 of 40 Z-reports");
}

void JournalAuditTest::progressText() {
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    // The elapsed time is passed in nanoseconds.
    QTEST(AuditProgressText(done, total, elapsedMs * 1000000), "text");
}

// Every verdict but "matches" is a failure, and the saved page shows it in red.
void JournalAuditTest::failedRows_data() {
    QTest::addColumn<AuditVerdict>("verdict");
    QTest::addColumn<bool>("failed");
    QTest::newRow("matches") << AuditVerdict::Matches << false;
    QTest::newRow("differs") << AuditVerdict::Differs << true;
    QTest::newRow("no data") << AuditVerdict::NoData << true;
    QTest::newRow("read failed") << AuditVerdict::ReadFailed << true;
}

void JournalAuditTest::failedRows() {
    QFETCH(AuditVerdict, verdict);
    QFETCH(bool, failed);
    AuditRow row;
    row.verdict = verdict;
    QCOMPARE(AuditRowFailed(row), failed);
    const QByteArray html = AuditHtml({row}, AuditAbout());
    // The row's class is the verdict text with spaces turned into hyphens, so "no data" becomes
    // "no-data".
    const QByteArray cls = AuditVerdictText(verdict).replace(' ', '-');
    QVERIFY(html.contains("<tr class=\"" + cls + "\">"));
    // Takes the style block, then checks that the selectors before the red colour rule name this
    // class exactly when the row counts as failed.
    const qsizetype style = html.indexOf("<style>");
    const QByteArray rule = html.mid(style, html.indexOf("</style>") - style);
    const qsizetype red = rule.indexOf("{color:#c00}");
    QVERIFY(red > 0);
    QCOMPARE(rule.left(red).contains("." + cls), failed);
}

QTEST_MAIN(JournalAuditTest)
#include "test_journal_audit.moc"
