// The simulated printer's electronic journal on its own: its shape for a given size, the
// answers of the read, print, information and check requests, and the digests its
// Z-reports store.

#include "sim/Commands.h"
#include "sim/Journal.h"
#include "support/Sha1Hex.h"

#include <QtTest>

using fpsim::Journal;
using fpsim::JournalAnswer;
using fpsim::JournalOptions;

namespace {

// Tests the simulated journal through its own requests. Each journal is built from options and is
// checked for the same line text when built twice, for its size and for documents that cover the
// lines in order. ReadAll drives a read as the window does, sending "R," with a range and then "N"
// until an "F" or a status comes back. The tests then check, in turn, the print ("P"), information
// ("I") and check ("C") answers, the digests stored in Z-reports against the text read back, and
// that refused requests set only the syntax status. The last test checks that command 119 leaves
// earlier raw "R,Q" handlers in place.
JournalOptions WithLines(int lines) {
    JournalOptions options;
    options.lines = lines;
    return options;
}

// Reads a range as the window does: the first answer, then "N" until "F". The lines come
// back each with CR LF, as the window's text holds them.
QByteArray ReadAll(Journal& journal, const QByteArray& range, int* marks = nullptr) {
    QByteArray text;
    JournalAnswer answer = journal.answer("R," + range);
    int count = 0;
    // A negative statusByte stands for an answer with no status bit, so the loop stops at "F" or
    // at the first refused or unavailable answer and returns the text gathered so far.
    while (!answer.data.startsWith('F') && answer.statusByte < 0) {
        // A line that starts with '*' opens a document, so the count can be compared with document
        // counts.
        count += answer.data.startsWith('*') ? 1 : 0;
        // Drops the two-character prefix such as "*," before the line text.
        text += answer.data.mid(2) + "\r\n";
        answer = journal.answer("N");
    }
    if (marks) {
        *marks = count;
    }
    return text;
}

}  // namespace

// Qt Test runs each private slot as a test, feeding a slot named with "_data" its rows first.
class TestSimJournal : public QObject {
    Q_OBJECT

private slots:
    void sizeAndContent_data();
    void sizeAndContent();
    void readsRanges();
    void zReportDigests();
    void refusedRequests_data();
    void refusedRequests();
    void print();
    void information();
    void checks();
    void commandTableKeepsOtherRequests();
};

void TestSimJournal::sizeAndContent_data() {
    QTest::addColumn<int>("lines");
    // With zero lines the loops below do nothing and the journal must still report no lines and no
    // bytes used.
    QTest::newRow("empty") << 0;
    QTest::newRow("one line") << 1;
    QTest::newRow("default") << fpsim::kDefaultJournalLines;
    QTest::newRow("100000") << 100000;
}

void TestSimJournal::sizeAndContent() {
    QFETCH(int, lines);
    const Journal journal(WithLines(lines));
    // A second journal built from the same options must give the same lines, so line generation is
    // deterministic.
    const Journal again(WithLines(lines));
    QCOMPARE(journal.lineCount(), lines);
    qint64 used = 0;
    for (int i = 0; i < lines; ++i) {
        QCOMPARE(journal.line(i), again.line(i));
        QVERIFY(!journal.line(i).contains('\r') && !journal.line(i).contains('\n'));
        QVERIFY(journal.line(i).size() <= 210);
        // Each line counts two bytes more for CR LF, so a 40-byte line adds 42 to the used bytes.
        used += journal.line(i).size() + 2;
    }
    QCOMPARE(journal.usedBytes(), used);
    if (lines > 0) {
        // A non-empty journal always opens with a document.
        QVERIFY(journal.marksDocument(0));
    }
    // Documents cover the lines in order, and a Z-report's lines are those of its day.
    int next = 0;
    for (const Journal::Document& document : journal.documents()) {
        // Documents with no lines own no part of the journal and are skipped.
        if (document.lineCount > 0) {
            QCOMPARE(document.firstLine, next);
            QVERIFY(journal.marksDocument(document.firstLine));
            next += document.lineCount;
        }
    }
    // With no gap or overlap, the documents' line counts add up to the whole journal.
    QCOMPARE(next, lines);
    for (const Journal::ZReport& report : journal.zReports()) {
        QVERIFY(report.firstLine + report.lineCount <= lines);
    }
    if (lines >= 100000) {
        // A 100000-line journal holds more than 100 Z-reports.
        QVERIFY(journal.zReports().size() > 100);
    }
}

void TestSimJournal::readsRanges() {
    Journal journal;
    int marks = 0;
    QByteArray all;
    for (int i = 0; i < journal.lineCount(); ++i) {
        all += journal.line(i) + "\r\n";
    }
    QCOMPARE(ReadAll(journal, "A", &marks), all);
    // Reading "A" must show exactly one document mark per document.
    QCOMPARE(marks, int(journal.documents().size()));
    QCOMPARE(journal.answer("N").data, QByteArray("F"));  // no read under way

    // Z-reports are numbered from 1, so index 1 is the report read as "Z2".
    const Journal::ZReport& second = journal.zReports().at(1);
    QCOMPARE(ReadAll(journal, "Z2", &marks), journal.zReportText(2));
    QCOMPARE(quint32(marks), second.documentCount);
    // A lower-case kind and a two-number range give both reports' texts, joined in order.
    QCOMPARE(ReadAll(journal, "z1-2"), journal.zReportText(1) + journal.zReportText(2));

    const Journal::Document& document = journal.documents().at(4);
    QByteArray expected;
    for (int i = document.firstLine; i < document.firstLine + document.lineCount; ++i) {
        expected += journal.line(i) + "\r\n";
    }
    // "D" takes the document's own number, not its index in documents().
    QCOMPARE(ReadAll(journal, "D" + QByteArray::number(document.number), &marks), expected);
    QCOMPARE(marks, 1);
    // Lines by number may start inside a document; the range is cut to the journal.
    QCOMPARE(ReadAll(journal, "L2-4", &marks),
             journal.line(1) + "\r\n" + journal.line(2) + "\r\n" + journal.line(3) + "\r\n");
    // "L" counts lines from 1, so "L2-4" gives the lines at indices 1 to 3.
    QCOMPARE(marks, 0);
    const QByteArray last = QByteArray::number(journal.lineCount());
    // The end of the range lies far past the journal and is cut back, so only the last line comes
    // back.
    QCOMPARE(ReadAll(journal, "L" + last + "-999999999"),
             journal.line(journal.lineCount() - 1) + "\r\n");
    // A range with no line in the journal ends the read at once.
    for (const QByteArray range : {"Z9999", "D999999", "L999999"}) {
        QCOMPARE(journal.answer("R," + range).data, QByteArray("F"));
    }
}

void TestSimJournal::zReportDigests() {
    JournalOptions options;
    // Z2 is built with a stored digest that does not match its text, and Z3 is built with no
    // lines.
    options.alteredZ = 2;
    options.noDataZ = 3;
    Journal journal(options);
    const Journal::ZReport* correct = journal.zReport(1);
    const Journal::ZReport* altered = journal.zReport(2);
    const Journal::ZReport* gone = journal.zReport(3);
    QVERIFY(correct && altered && gone);
    // The digest is taken over the text as read, CR LF line ends included.
    QCOMPARE(Sha1(ReadAll(journal, "Z1")), correct->storedDigest);
    QVERIFY(Sha1(ReadAll(journal, "Z2")) != altered->storedDigest);
    QCOMPARE(gone->lineCount, 0);
    QCOMPARE(journal.answer("R,Z3").data, QByteArray("F"));  // no line of it to read
    // Its documents keep their numbers: the journal has a gap there.
    QVERIFY(journal.zReport(4)->documentNumber > gone->documentNumber);
}

void TestSimJournal::refusedRequests_data() {
    QTest::addColumn<QByteArray>("request");
    // Each row is a malformed request that must be refused before any data is answered.
    QTest::newRow("no range") << QByteArray("R,");
    QTest::newRow("unknown kind") << QByteArray("R,B1");
    QTest::newRow("no number") << QByteArray("R,Z");
    QTest::newRow("backward range") << QByteArray("R,Z3-1");
    QTest::newRow("trailing text") << QByteArray("R,Z1x");
    QTest::newRow("inner blank") << QByteArray("R,D 1");
    // Ten digits are refused even though such a number would not match a document.
    QTest::newRow("ten digits") << QByteArray("R,D1234567890");
    // A print request needs '<' or '>' in front of its range.
    QTest::newRow("print without size") << QByteArray("P,Z1");
    QTest::newRow("empty check") << QByteArray("C,");
    QTest::newRow("check kind") << QByteArray("C,Q1");
    // "X" checks take nothing after the letter.
    QTest::newRow("check X with text") << QByteArray("C,X1");
}

void TestSimJournal::refusedRequests() {
    QFETCH(QByteArray, request);
    Journal journal;
    const JournalAnswer answer = journal.answer(request);
    QCOMPARE(answer.statusByte, 0);  // S0 bit 0, "Syntax error"
    QCOMPARE(answer.statusBit, 0);
    QVERIFY(answer.data.isEmpty());
}

void TestSimJournal::print() {
    JournalOptions options;
    // The work time of a print is its line count times this value, so a 20-line Z1 gives 60 ms.
    options.printMsPerLine = 3;
    Journal journal(options);
    const Journal::ZReport& first = journal.zReports().at(0);
    const JournalAnswer small = journal.answer("P,<Z1");
    // A print answers with the number of documents it covers.
    QCOMPARE(small.data, QByteArray::number(first.documentCount));
    QCOMPARE(small.workMs, first.lineCount * 3);
    const JournalAnswer one = journal.answer("P,>D2");
    QCOMPARE(one.data, QByteArray("1"));
    // A range with no line prints nothing and answers "0".
    QCOMPARE(journal.answer("P,<Z9999").data, QByteArray("0"));
    QCOMPARE(journal.answer("P,<L1-11").data, QByteArray("2"));
    const JournalAnswer all = journal.answer("P,>A");
    QCOMPARE(all.data, QByteArray::number(journal.documents().size()));
    QCOMPARE(all.workMs, journal.lineCount() * 3);
}

void TestSimJournal::information() {
    Journal journal;
    const QList<QByteArray> fields = journal.answer("I").data.split(',');
    // The fields are "P", capacity, used bytes, first and last Z-report number, and first and last
    // document number.
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[0], QByteArray("P"));
    QCOMPARE(fields[1].toLongLong(), fpsim::kDefaultJournalCapacity);
    QCOMPARE(fields[2].toLongLong(), journal.usedBytes());
    QCOMPARE(fields[3].toUInt(), journal.zReports().first().number);
    QCOMPARE(fields[4].toUInt(), journal.zReports().last().number);
    QCOMPARE(fields[5].toUInt(), journal.documents().first().number);
    QCOMPARE(fields[6].toUInt(), journal.documents().last().number);

    JournalOptions options;
    // A set infoAnswer is returned as it stands, in place of the computed fields.
    options.infoAnswer = "P,1000,250,1,5,1,100";
    QCOMPARE(Journal(options).answer("I").data, options.infoAnswer);

    options.unavailable = true;
    Journal unavailable(options);
    // With the journal unavailable, every kind of request, even "N" and "I", answers S1 bit 1.
    for (const QByteArray request : {"R,A", "N", "P,<A", "I", "C,Z1", "C,X"}) {
        QCOMPARE(unavailable.answer(request).statusByte, 1);  // S1 bit 1
        QCOMPARE(unavailable.answer(request).statusBit, 1);
    }
}

void TestSimJournal::checks() {
    JournalOptions options;
    options.alteredZ = 2;
    options.noDataZ = 3;
    Journal journal(options);
    const Journal::ZReport* z1 = journal.zReport(1);
    const Journal::ZReport* z2 = journal.zReport(2);
    // "C,R" answers "P", the report's document number, its date and time and its stored digest.
    QCOMPARE(journal.answer("C,R1").data, "P," + QByteArray::number(z1->documentNumber) + "," +
                                              z1->dateTime + "," + z1->storedDigest);
    QCOMPARE(journal.answer("C,r1").data, journal.answer("C,R1").data);
    // An unknown report gives "F" for "C,R", but a bare "N" for "C,Z".
    QCOMPARE(journal.answer("C,R9999").data, QByteArray("F"));
    const QByteArray text1 = journal.zReportText(1);
    // An intact report answers "P", its document count, its text size in bytes and its stored
    // digest.
    QCOMPARE(journal.answer("C,Z1").data, "P," + QByteArray::number(z1->documentCount) + "," +
                                              QByteArray::number(text1.size()) + "," +
                                              z1->storedDigest);
    const QByteArray text2 = journal.zReportText(2);
    // A mismatch answers "N" with the same fields, followed by the digest computed over the text.
    QCOMPARE(journal.answer("C,Z2").data, "N," + QByteArray::number(z2->documentCount) + "," +
                                              QByteArray::number(text2.size()) + "," +
                                              z2->storedDigest + "," + Sha1(text2));
    // A report without lines has nothing to check and gives a bare "N", like a missing one.
    QCOMPARE(journal.answer("C,Z3").data, QByteArray("N"));
    QCOMPARE(journal.answer("C,Z9999").data, QByteArray("N"));
    const int total = journal.zReports().size();
    QCOMPARE(journal.answer("C,X").data,
             "N," + QByteArray::number(total) + "," + QByteArray::number(total - 2) + ",1,1");
    // A journal with no faults passes the whole check.
    QCOMPARE(Journal().answer("C,x").data.left(2), QByteArray("P,"));
}

void TestSimJournal::commandTableKeepsOtherRequests() {
    fpsim::PrinterState state;
    fpsim::CommandTable withRaw;
    // A handler registered on 119 before the journal commands serves as the raw-journal handler.
    withRaw.add(119, [](fpsim::PrinterState&, const QByteArray&) {
        fpsim::Reply reply;
        reply.data = "raw";
        return reply;
    });
    fpsim::AddJournalCommands(withRaw);
    // AddJournalCommands passes "R,Q" requests on to the earlier handler, while text-journal reads
    // go to the journal.
    QCOMPARE(withRaw.run(state, 119, "R,Q0,64").data, QByteArray("raw"));
    QCOMPARE(withRaw.run(state, 119, "R,A").data.left(2), QByteArray("*,"));

    fpsim::CommandTable alone;
    fpsim::AddJournalCommands(alone);
    // With no earlier handler, the raw request comes back unchanged as the data.
    QCOMPARE(alone.run(state, 119, "R,Q0,64").data, QByteArray("R,Q0,64"));
    const fpsim::Reply refused = alone.run(state, 119, "C,?");
    // An unknown check kind sets S0 bit 0, the syntax error.
    QCOMPARE(int(refused.status[0]), 1);
}

QTEST_APPLESS_MAIN(TestSimJournal)
#include "test_sim_journal.moc"
