// The journal audit's files: the CSV and HTML keep the printer's bytes inert, and the
// CSV and the plain digests file read back as digests, with the errors of a bad file.

#include "journal/JournalAudit.h"
#include "support/AuditData.h"

#include <QtTest>

using fpsim::JournalOptions;

class JournalAuditFilesTest : public QObject {
    Q_OBJECT

private slots:
    void csvAndHtmlKeepPrinterBytesInert();
    void csvReadBackAsDigests();
    void digestsFileErrors_data();
    void digestsFileErrors();
};

// Builds one differing row whose fields hold markup, a CR LF, commas, quotes, an escaped entity
// and a non-ASCII byte, plus an about block whose file name tries to forge a header line, then
// checks that both writers keep every one of them as text.
void JournalAuditFilesTest::csvAndHtmlKeepPrinterBytesInert() {
    AuditRow row;
    row.z = 4;
    row.document = "<script>alert(1)</script>";
    // In HTML the CR LF shows as the visible escape \x0D\x0A; in CSV the field is quoted, its
    // quotes doubled and its CR LF kept, so it still reads back as one field.
    row.dateTime = "05-01-2026\r\n22:03,\"x\"";
    // HTML escapes the ampersand a second time (&amp;amp;) and shows the high byte as \x98, while
    // CSV writes both as they are.
    row.storedDigest = "&amp;\x98";
    row.verdict = AuditVerdict::Differs;
    // A file name is the operator's, and may hold anything.
    AuditAbout about;
    // The expected CSV title turns this CR LF into two spaces, so "# Port: forged" stays inside
    // the title comment instead of starting a header line of its own.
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
    // Totals are counted from the rows: one row with the Differs verdict gives 1 Z-report, 1
    // differs and 0 for the rest.
    QVERIFY(
        html.contains("<p>Date: 2026-12-13 03:40:12<br>\nPort: /dev/ttyUSB0 "
                      "(/dev/serial/by-id/usb-x)<br>\nTool: Tarvik 1.0.0<br>\nRange: "
                      "Z2-9<br>\nTotals: 1 Z-reports: 0 matches, 1 differs, 0 no data, 0 "
                      "read failed</p>"));

    const QByteArray csv = AuditCsv({row}, about);
    // Each record keeps its CR after splitting on LF; from the eighth piece on the pieces are
    // joined again, because the quoted date holds an LF of its own.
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
    // A default row has 0 lines and 0 bytes and an empty printer verdict, computed digest and
    // note; the document has no comma, quote or break, so it is written unquoted.
    QCOMPARE(records.mid(7).join('\n'),
             QByteArray("4,differs,<script>alert(1)</script>,\"05-01-2026\r\n22:03,\"\"x\"\"\","
                        "0,0,,&amp;\x98,,\r\n"));
}

void JournalAuditFilesTest::csvReadBackAsDigests() {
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
    // With Z-report 2 altered, the digests read back from the CSV must single it out exactly as
    // the stored digests did.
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
    // Separators ";", space and ",", a blank line, a lone CR as a line end and a lowercase digest
    // are all accepted; the results come out ordered by Z-report number, not by their order in the
    // file.
    QVERIFY(ParseDigestsFile("# from the printer\r\nZ3;" + digest + "\n\n2 " + digest.toLower() +
                                 " 1200\r1," + digest + ",0\n",
                             &digests, &error));
    QCOMPARE(digests.size(), 3);
    QCOMPARE(digests[0].z, 1u);
    QCOMPARE(digests[0].bytes, 0);
    QCOMPARE(digests[1].bytes, 1200);
    QCOMPARE(digests[2].z, 3u);
    // A line without a byte count gives -1, kept apart from an explicit 0.
    QCOMPARE(digests[2].bytes, -1);
}

void JournalAuditFilesTest::digestsFileErrors_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("error");
    // Forty 'A's are valid hexadecimal, so each row fails only on the field it names.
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
    // A first line that starts with "Z-report," is taken as a CSV header, and it must name the
    // stored digest column.
    QTest::newRow("CSV without digests") << QByteArray("Z-report,bytes\r\n1,5\r\n")
                                         << QByteArray("Line 1: no \"stored digest\" column");
}

void JournalAuditFilesTest::digestsFileErrors() {
    QFETCH(QByteArray, file);
    QList<ReferenceDigest> digests;
    QByteArray error;
    QVERIFY(!ParseDigestsFile(file, &digests, &error));
    // QTEST compares the error with the row's "error" column.
    QTEST(error, "error");
}

QTEST_MAIN(JournalAuditFilesTest)
#include "test_journal_audit_files.moc"
