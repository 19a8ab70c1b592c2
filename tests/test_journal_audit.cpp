// The journal audit: its pieces (range, answers, the bytes it hashes, progress, CSV and
// HTML), the offline audit of a saved text, and the audit against the simulated printer
// over a pseudo-terminal.

#include "journal/JournalAudit.h"
#include "journal/JournalLogic.h"
#include "link/LinkState.h"
#include "sim/Journal.h"
#include "support/SimLink.h"
#include "toolkit/Cp1251.h"
#include "toolkit/LineView.h"
#include "toolkit/ViewBytes.h"

#include <QCryptographicHash>
#include <QtTest>

using fpsim::JournalOptions;

Q_DECLARE_METATYPE(AuditVerdict)
Q_DECLARE_METATYPE(fpsim::Fault)

#define COMMA ,

namespace {

QByteArray Sha1(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper();
}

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

// The saved journal text of a whole simulated journal, and the digests its Z-reports
// stored, with or without the byte counts of their texts.
QList<QByteArray> JournalLines(const fpsim::Journal& journal) {
    QList<QByteArray> lines;
    for (int i = 0; i < journal.lineCount(); ++i) {
        lines << journal.line(i);
    }
    return lines;
}

QList<ReferenceDigest> StoredDigests(const fpsim::Journal& journal, bool withBytes) {
    QList<ReferenceDigest> digests;
    for (const fpsim::Journal::ZReport& report : journal.zReports()) {
        ReferenceDigest reference;
        reference.z = report.number;
        reference.digest = report.storedDigest;
        if (withBytes) {
            reference.bytes = journal.zReportText(report.number).size();
        }
        digests << reference;
    }
    return digests;
}

QMap<quint32, AuditVerdict> Verdicts(const QList<AuditRow>& rows) {
    QMap<quint32, AuditVerdict> verdicts;
    for (const AuditRow& row : rows) {
        verdicts[row.z] = row.verdict;
    }
    return verdicts;
}

// Every Z-report matches but those named.
QMap<quint32, AuditVerdict> Expected(int count, const QMap<quint32, AuditVerdict>& others) {
    QMap<quint32, AuditVerdict> verdicts;
    for (int z = 1; z <= count; ++z) {
        verdicts[z] = others.value(z, AuditVerdict::Matches);
    }
    return verdicts;
}

}  // namespace

class JournalAuditTest : public QObject {
    Q_OBJECT

private slots:
    void ranges_data();
    void ranges();
    void hashesWhatTheWindowHashes();
    void answers();
    void progressText_data();
    void progressText();
    void csvAndHtmlKeepPrinterBytesInert();
    void failedRows_data();
    void failedRows();
    void csvReadBackAsDigests();
    void digestsFileErrors_data();
    void digestsFileErrors();
    void offlineAudit_data();
    void offlineAudit();
    void offlineSubrange_data();
    void offlineSubrange();
    void offlineAuditStops();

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

void JournalAuditTest::ranges_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("all");
    QTest::addColumn<uint>("first");
    QTest::addColumn<uint>("last");
    QTest::newRow("all") << QByteArray("all") << true << true << 0u << 0u;
    QTest::newRow("A") << QByteArray("A") << true << true << 0u << 0u;
    QTest::newRow("one") << QByteArray("Z7") << true << false << 7u << 7u;
    QTest::newRow("span, lower case, blanks")
        << QByteArray(" z2-15 ") << true << false << 2u << 15u;
    QTest::newRow("nine digits") << QByteArray("Z999999999") << true << false << 999999999u
                                 << 999999999u;
    QTest::newRow("largest span") << QByteArray("Z5-100004") << true << false << 5u << 100004u;
    QTest::newRow("span too large") << QByteArray("Z5-100005") << false << false << 0u << 0u;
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
    QCOMPARE(windowBytes, JoinJournalLines(lines));
    QCOMPARE(digest.hex(), Sha1(windowBytes));
    QCOMPARE(digest.lines(), lines.size());
    QCOMPARE(digest.bytes(), qint64(windowBytes.size()));
    bool cancel = false;
    QCOMPARE(digest.hex(), SelectionDigest(windowBytes, &cancel));
}

void JournalAuditTest::answers() {
    StoredDigest stored;
    QVERIFY(ParseStoredDigest("P,12,05-01-2026 22:03:17,ABCDEF", &stored));
    QCOMPARE(stored.document, QByteArray("12"));
    QCOMPARE(stored.dateTime, QByteArray("05-01-2026 22:03:17"));
    QCOMPARE(stored.digest, QByteArray("ABCDEF"));
    QVERIFY(!ParseStoredDigest("F", &stored));
    QVERIFY(!ParseStoredDigest("P,12", &stored));

    QCOMPARE(ParsePrinterCheck("P,8,1203,AB").verdict, QByteArray("correct"));
    QCOMPARE(ParsePrinterCheck("P,8,1203,AB").bytes, 1203);
    QCOMPARE(ParsePrinterCheck("N,8,1190,AB,CD").verdict, QByteArray("not equal"));
    QCOMPARE(ParsePrinterCheck("N,8,1190,AB,CD").bytes, 1190);
    QCOMPARE(ParsePrinterCheck("N").verdict, QByteArray("no data"));
    QCOMPARE(ParsePrinterCheck("N").bytes, 0);
    QCOMPARE(ParsePrinterCheck("P").bytes, -1);

    QCOMPARE(CompareDigests("abcdef0123", "ABCDEF0123"), AuditVerdict::Matches);
    QCOMPARE(CompareDigests("ABCDEF0123", "ABCDEF0124"), AuditVerdict::Differs);
    QCOMPARE(CompareDigests("", "ABCDEF0124"), AuditVerdict::Differs);
}

void JournalAuditTest::progressText_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("none done") << 0 << 40 << qint64(500) << QByteArray("0 of 40 Z-reports");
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
    QTEST(AuditProgressText(done, total, elapsedMs * 1000000), "text");
}

void JournalAuditTest::csvAndHtmlKeepPrinterBytesInert() {
    AuditRow row;
    row.z = 4;
    row.document = "<script>alert(1)</script>";
    row.dateTime = "05-01-2026\r\n22:03,\"x\"";
    row.storedDigest = "&amp;\x98";
    row.verdict = AuditVerdict::Differs;
    // A file name is the operator's, and may hold anything.
    AuditAbout about;
    about.source = "<of> \"printer\"\r\n# Port: forged";
    about.date = "2026-12-13 03:40:12";
    about.port = "/dev/ttyUSB0 (/dev/serial/by-id/usb-x)";
    about.version = "Tarvik 1.0.0";
    about.range = "Z2-9";
    const QByteArray html = AuditHtml({row}, about);
    QVERIFY(!html.contains("<script>"));
    QVERIFY(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    QVERIFY(html.contains("05-01-2026\\x0D\\x0A22:03,\"x\""));
    QVERIFY(html.contains("&amp;amp;\\x98"));
    QVERIFY(html.contains(
        "<title>Journal audit: &lt;of&gt; \"printer\"\\x0D\\x0A# Port: forged</title>"));
    QVERIFY(html.contains("<tr class=\"differs\">"));
    QVERIFY(
        html.contains("<p>Date: 2026-12-13 03:40:12<br>\nPort: /dev/ttyUSB0 "
                      "(/dev/serial/by-id/usb-x)<br>\nTool: Tarvik 1.0.0<br>\nRange: "
                      "Z2-9<br>\nTotals: 1 Z-reports: 0 matches, 1 differs, 0 no data, 0 "
                      "read failed</p>"));

    const QByteArray csv = AuditCsv({row}, about);
    const QList<QByteArray> records = csv.split('\n');
    QCOMPARE(records.mid(0, 7),
             (QList<QByteArray>{"# Journal audit: <of> \"printer\"  # Port: forged\r",
                                "# Date: 2026-12-13 03:40:12\r",
                                "# Port: /dev/ttyUSB0 (/dev/serial/by-id/usb-x)\r",
                                "# Tool: Tarvik 1.0.0\r", "# Range: Z2-9\r",
                                "# Totals: 1 Z-reports: 0 matches, 1 differs, 0 no data, 0 read "
                                "failed\r",
                                "Z-report,verdict,document,date and time,lines,bytes,printer "
                                "verdict,stored digest,computed digest,note\r"}));
    QCOMPARE(records.mid(7).join('\n'),
             QByteArray("4,differs,<script>alert(1)</script>,\"05-01-2026\r\n22:03,\"\"x\"\"\","
                        "0,0,,&amp;\x98,,\r\n"));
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
    const QByteArray cls = AuditVerdictText(verdict).replace(' ', '-');
    QVERIFY(html.contains("<tr class=\"" + cls + "\">"));
    const qsizetype style = html.indexOf("<style>");
    const QByteArray rule = html.mid(style, html.indexOf("</style>") - style);
    const qsizetype red = rule.indexOf("{color:#c00}");
    QVERIFY(red > 0);
    QCOMPARE(rule.left(red).contains("." + cls), failed);
}

void JournalAuditTest::csvReadBackAsDigests() {
    // The audit's own CSV serves as a digests file for a later offline audit.
    JournalOptions options;
    options.alteredZ = 2;
    const fpsim::Journal journal(options);
    const QList<AuditRow> rows =
        AuditJournalText(JournalLines(journal), StoredDigests(journal, true));
    QList<ReferenceDigest> digests;
    QByteArray error;
    // Its lines about the audit come first, as comments.
    QVERIFY2(ParseDigestsFile(AuditCsv(rows, AuditAbout()), &digests, &error), error.constData());
    QCOMPARE(digests.size(), rows.size());
    for (int k = 0; k < rows.size(); ++k) {
        QCOMPARE(digests[k].z, rows[k].z);
        QCOMPARE(digests[k].digest, rows[k].storedDigest);
        QCOMPARE(digests[k].bytes, rows[k].bytes);
    }
    QCOMPARE(Verdicts(AuditJournalText(JournalLines(journal), digests)), Verdicts(rows));

    // Printer fields holding line breaks, commas and quotes, quoted as the audit writes
    // them, come back exactly and add no rows; a line number after them still names the
    // line of the file.
    const QByteArray d = journal.zReport(1)->storedDigest;
    const QByteArray odd =
        "Z-report,document,date and time,stored digest\r\n"
        "1,\"12\r\n,13\",\"05-01-2026\n22:03\"," +
        d + "\r\n2,\"\"\"q\"\"\r\",# not a comment," + d + "\r\n3,,\"\r\n\r\n\"," + d + "\r\n";
    QVERIFY2(ParseDigestsFile(odd, &digests, &error), error.constData());
    QCOMPARE(digests.size(), 3);
    const QList<QByteArray> documents = {"12\r\n,13", "\"q\"\r", ""};
    const QList<QByteArray> dates = {"05-01-2026\n22:03", "# not a comment", "\r\n\r\n"};
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(digests[k].z, quint32(k + 1));
        QCOMPARE(digests[k].document, documents[k]);
        QCOMPARE(digests[k].dateTime, dates[k]);
        QCOMPARE(digests[k].digest, d);
    }
    QByteArray broken = odd;
    broken.replace(broken.lastIndexOf(d), d.size(), "XYZ");
    QVERIFY(!ParseDigestsFile(broken, &digests, &error));
    QCOMPARE(error, QByteArray("Line 7: the digest is not 40 hexadecimal digits"));

    // The plain form: "Zn DIGEST [BYTES]", any of the separators, comments skipped.
    const QByteArray digest = journal.zReport(1)->storedDigest;
    QVERIFY(ParseDigestsFile("# from the printer\r\nZ3;" + digest + "\n\n2 " + digest.toLower() +
                                 " 1200\r1," + digest + ",0\n",
                             &digests, &error));
    QCOMPARE(digests.size(), 3);
    QCOMPARE(digests[0].z, 1u);
    QCOMPARE(digests[0].bytes, 0);
    QCOMPARE(digests[1].bytes, 1200);
    QCOMPARE(digests[2].z, 3u);
    QCOMPARE(digests[2].bytes, -1);
}

void JournalAuditTest::digestsFileErrors_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("error");
    const QByteArray digest(40, 'A');
    QTest::newRow("bad number") << QByteArray("Zx " + digest)
                                << QByteArray("Line 1: invalid Z-report number");
    QTest::newRow("short digest") << QByteArray("# c\n1 ABC")
                                  << QByteArray("Line 2: the digest is not 40 hexadecimal digits");
    QTest::newRow("no digest") << QByteArray("1") << QByteArray("Line 1: no digest");
    QTest::newRow("bad count") << QByteArray("1 " + digest + " -4")
                               << QByteArray("Line 1: invalid byte count \"-4\"");
    QTest::newRow("extra field") << QByteArray("1 " + digest + " 4 5")
                                 << QByteArray("Line 1: too many fields");
    QTest::newRow("CSV without digests") << QByteArray("Z-report,bytes\r\n1,5\r\n")
                                         << QByteArray("Line 1: no \"stored digest\" column");
}

void JournalAuditTest::digestsFileErrors() {
    QFETCH(QByteArray, file);
    QList<ReferenceDigest> digests;
    QByteArray error;
    QVERIFY(!ParseDigestsFile(file, &digests, &error));
    QTEST(error, "error");
}

void JournalAuditTest::offlineAudit_data() {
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

void JournalAuditTest::offlineAudit() {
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
void JournalAuditTest::offlineSubrange_data() {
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

void JournalAuditTest::offlineSubrange() {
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
void JournalAuditTest::offlineAuditStops() {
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

void JournalAuditTest::findsTheAlteredZReportOnly() {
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

void JournalAuditTest::rangeAndNoData() {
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

void JournalAuditTest::cancelKeepsRowsDone() {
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

void JournalAuditTest::refusedAndLostReads_data() {
    QTest::addColumn<fpsim::Fault>("fault");
    QTest::addColumn<QByteArray>("note");
    QTest::newRow("silent") << fpsim::Fault::NoAnswer << QByteArray("no answer from the printer");
    QTest::newRow("garbled") << fpsim::Fault::BadChecksum
                             << QByteArray("a garbled answer from the printer (a wrong checksum)");
    QTest::newRow("another command")
        << fpsim::Fault::WrongCmd
        << QByteArray("a garbled answer from the printer (another command number)");
}

void JournalAuditTest::refusedAndLostReads() {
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
void JournalAuditTest::zeroBytesAreData() {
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
void JournalAuditTest::absurdJournalInformation_data() {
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

void JournalAuditTest::absurdJournalInformation() {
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

void JournalAuditTest::digestsFromPrinterForSavedText() {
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

QTEST_MAIN(JournalAuditTest)
#include "test_journal_audit.moc"
