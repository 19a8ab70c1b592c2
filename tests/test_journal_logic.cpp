// The journal window's logic without a window: request texts, the read answers, the
// information and check reports, the status texts, the text file and the digest.

#include "journal/JournalLogic.h"
#include "support/Sha1Hex.h"
#include "toolkit/Cp1251.h"

#include <QtTest>

namespace {

// Joins lines with '|' so a whole list compares as one byte array and a failure prints readably.
// An empty line between two others shows as "||", and an empty list and a list of one empty line
// both give an empty array.
QByteArray Joined(const QList<QByteArray>& lines) {
    return lines.join('|');
}

}  // namespace

// Each slot with a _data twin runs once per row that the twin adds, reading the row's columns with
// QFETCH.
class TestJournalLogic : public QObject {
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void failureMessage();
    void readAnswers_data();
    void readAnswers();
    void statusTexts();
    void numbers_data();
    void numbers();
    void infoReport_data();
    void infoReport();
    void checkReport_data();
    void checkReport();
    void fileLines_data();
    void fileLines();
    void everyByteSurvivesFile();
    void selectionDigest();
};

// A request is the prefix plus the typed text with its leading and trailing blanks and control
// bytes removed. Inner blanks and bytes above 0x7F are kept. The limit is on the whole data: "P,>"
// plus 216 bytes is 219 and fits, while 217 bytes make 220 and set tooLong.
void TestJournalLogic::requests_data() {
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("data");  // empty: nothing to send
    QTest::addColumn<bool>("tooLong");
    QTest::newRow("empty") << QByteArray("R,") << QByteArray() << QByteArray() << false;
    QTest::newRow("blanks and controls")
        << QByteArray("C,") << QByteArray(" \t\r\n ") << QByteArray() << false;
    QTest::newRow("trimmed") << QByteArray("R,") << QByteArray("\t Z1-2 \x01")
                             << QByteArray("R,Z1-2") << false;
    QTest::newRow("inner blanks kept")
        << QByteArray("P,<") << QByteArray(" D1 - 3 ") << QByteArray("P,<D1 - 3") << false;
    QTest::newRow("Cyrillic kept")
        << QByteArray("C,") << QByteArray("X\xE0\xA0") << QByteArray("C,X\xE0\xA0") << false;
    QTest::newRow("fits exactly") << QByteArray("P,>") << QByteArray(216, 'D')
                                  << QByteArray("P,>") + QByteArray(216, 'D') << false;
    QTest::newRow("one too many") << QByteArray("P,>") << QByteArray(217, 'D')
                                  << QByteArray("P,>") + QByteArray(217, 'D') << true;
    QTest::newRow("far too long") << QByteArray("R,") << QByteArray(300, 'A')
                                  << QByteArray("R,") + QByteArray(300, 'A') << true;
}

// When there is data, text is the data without its prefix: "R,Z1-2" minus "R," gives "Z1-2". The
// too-long message counts the whole data, so the "one too many" row reports 220 characters.
void TestJournalLogic::requests() {
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, data);
    QFETCH(bool, tooLong);
    const JournalRequest request = BuildJournalRequest(prefix.constData(), typed);
    QCOMPARE(request.empty, data.isEmpty());
    if (!data.isEmpty()) {
        QCOMPARE(request.data, data);
        QCOMPARE(request.text, data.mid(prefix.size()));
    }
    QCOMPARE(request.tooLong, tooLong);
    if (tooLong) {
        QCOMPARE(RequestTooLongMessage(request),
                 QByteArray("Request too long: ") + QByteArray::number(data.size()) +
                     " characters to send, at most 219 fit in one command.");
    }
}

// In these rows the two codes with bit 0 set give the input message, and 0x21 shows that it wins
// over bit 5. The two codes without bit 0 give the report message.
void TestJournalLogic::failureMessage() {
    QCOMPARE(RequestFailureMessage(0x00000001u), QByteArray("Invalid input data"));
    QCOMPARE(RequestFailureMessage(0x00000021u), QByteArray("Invalid input data"));
    QCOMPARE(RequestFailureMessage(0x00000020u), QByteArray("Cannot execute report"));
    QCOMPARE(RequestFailureMessage(0x10000000u), QByteArray("Cannot execute report"));
}

// The first byte decides the kind: 'F' ends the read and '*' marks a document. The line is
// everything from the third byte on, whatever the second byte is, so "Px,ab" gives ",ab". An
// answer of one byte or none gives an empty line.
void TestJournalLogic::readAnswers_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("marks");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("end") << QByteArray("F") << true << false << QByteArray();
    QTest::newRow("end with more") << QByteArray("F,x") << true << false << QByteArray("x");
    QTest::newRow("document") << QByteArray("*,  RECEIPT") << false << true
                              << QByteArray("  RECEIPT");
    QTest::newRow("plain") << QByteArray("P,total 1.00") << false << false
                           << QByteArray("total 1.00");
    QTest::newRow("separator not checked")
        << QByteArray("Px,ab") << false << false << QByteArray(",ab");
    QTest::newRow("flag only") << QByteArray("*") << false << true << QByteArray();
    QTest::newRow("empty answer") << QByteArray() << false << false << QByteArray();
}

// The three functions are checked separately on the same answer, so a row can end a read and still
// carry a line, as "F,x" does.
void TestJournalLogic::readAnswers() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, ends);
    QFETCH(bool, marks);
    QFETCH(QByteArray, line);
    QCOMPARE(EndsJournalRead(answer), ends);
    QCOMPARE(MarksDocument(answer), marks);
    QCOMPARE(JournalLineOf(answer), line);
}

// The singular appears only for a count of 1, and the line count follows the same rule.
// DocumentPrefix covers the full unsigned 32-bit range. With a prefix, the elapsed time shows as
// seconds to two decimals. With an empty prefix, 75.25 seconds shows as minutes, "1:15.25". The
// check time has three decimals (12.3456 rounds to 12.346) and a Cyrillic unit. It is CP1251
// bytes, decoded here for the comparison.
void TestJournalLogic::statusTexts() {
    QCOMPARE(DocumentCountText(0), QByteArray("0 documents"));
    QCOMPARE(DocumentCountText(1), QByteArray("1 document"));
    QCOMPARE(DocumentCountText(2), QByteArray("2 documents"));
    QCOMPARE(ReadCountText(0, 1), QByteArray("0 documents, 1 line"));
    QCOMPARE(ReadCountText(1, 40), QByteArray("1 document, 40 lines"));
    QCOMPARE(DocumentPrefix(1), QByteArray("1 document, "));
    QCOMPARE(DocumentPrefix(4294967295u), QByteArray("4294967295 documents, "));
    QCOMPARE(ElapsedStatus(DocumentPrefix(3), 1.5), QByteArray("3 documents, 1.50 seconds"));
    QCOMPARE(ElapsedStatus("", 75.25), QByteArray("1:15.25"));
    QCOMPARE(FromCp1251(CheckTimeStatus(0.25)), QStringLiteral("0.250 секунди"));
    QCOMPARE(FromCp1251(CheckTimeStatus(12.3456)), QStringLiteral("12.346 секунди"));
}

// Parsing skips leading blanks, takes an optional sign, then reads digits up to the first
// non-digit. With no digits the result is 0, as in "-,5". Out-of-range values clamp rather than
// wrap: ReadLong to 2147483647 or -2147483648, and ReadLongLong to the qint64 maximum for a
// 20-digit value.
void TestJournalLogic::numbers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("asLong");
    QTest::addColumn<qint64>("asLongLong");
    QTest::newRow("plain") << QByteArray("123,4") << qint64(123) << qint64(123);
    QTest::newRow("blanks and sign") << QByteArray(" \t+42x") << qint64(42) << qint64(42);
    QTest::newRow("negative") << QByteArray("-7") << qint64(-7) << qint64(-7);
    QTest::newRow("no digits") << QByteArray("abc") << qint64(0) << qint64(0);
    QTest::newRow("sign alone") << QByteArray("-,5") << qint64(0) << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0) << qint64(0);
    QTest::newRow("beyond 32 bits")
        << QByteArray("4294967296") << qint64(2147483647) << qint64(4294967296LL);
    QTest::newRow("below 32 bits")
        << QByteArray("-2147483649") << qint64(-2147483647LL - 1) << qint64(-2147483649LL);
    QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << qint64(2147483647)
                                    << std::numeric_limits<qint64>::max();
}

// Both results are widened to qint64, so one column type serves the 32-bit and the 64-bit reader.
void TestJournalLogic::numbers() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, asLong);
    QFETCH(qint64, asLongLong);
    QCOMPARE(qint64(ReadLong(text)), asLong);
    QCOMPARE(qint64(ReadLongLong(text)), asLongLong);
}

// After "P," come six numbers: size, used, first and last Z-report, first and last document. Free
// is size minus used in unsigned 64-bit, so 1000 - 1250 wraps to 18446744073709551366, while its
// percentage shows -25.000%. Documents is last - first + 1 in unsigned 32-bit: 7 - 10 + 1 wraps to
// 4294967294. A size of 0 gives "n/a" instead of a percentage.
void TestJournalLogic::infoReport_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("example") << QByteArray("P,1000,250,1,5,1,100")
                             << QByteArray(
                                    "Journal size:          1000 bytes|"
                                    "Used:                   250 bytes (25.000%)|"
                                    "Free:                   750 bytes (75.000%)||"
                                    "First Z-report:           1|"
                                    "Last Z-report:            5|"
                                    "First document:           1|"
                                    "Last document:          100|"
                                    "Documents:              100");
    QTest::newRow("used above size")
        << QByteArray("P,1000,1250,1,5,1,100")
        << QByteArray(
               "Journal size:          1000 bytes|"
               "Used:                  1250 bytes (125.000%)|"
               "Free:           18446744073709551366 bytes (-25.000%)||"
               "First Z-report:           1|"
               "Last Z-report:            5|"
               "First document:           1|"
               "Last document:          100|"
               "Documents:              100");
    QTest::newRow("wrapped document count") << QByteArray("P,8000000,1,3,3,10,7")
                                            << QByteArray(
                                                   "Journal size:       8000000 bytes|"
                                                   "Used:                     1 bytes (0.000%)|"
                                                   "Free:               7999999 bytes (100.000%)||"
                                                   "First Z-report:           3|"
                                                   "Last Z-report:            3|"
                                                   "First document:          10|"
                                                   "Last document:            7|"
                                                   "Documents:         4294967294");
    QTest::newRow("size 0") << QByteArray("P,0,0,0,0,0,0")
                            << QByteArray(
                                   "Journal size:             0 bytes|"
                                   "Used:                     0 bytes (n/a)|"
                                   "Free:                     0 bytes (n/a)||"
                                   "First Z-report:           0|"
                                   "Last Z-report:            0|"
                                   "First document:           0|"
                                   "Last document:            0|"
                                   "Documents:                1");
    // Fields that are absent before the end of the answer read as 0. With both Z-report fields 0
    // and both document fields 0, the document count is 0 - 0 + 1 = 1.
    QTest::newRow("missing fields after second comma")
        << QByteArray("P,100,50,7,")
        << QByteArray(
               "Journal size:           100 bytes|"
               "Used:                    50 bytes (50.000%)|"
               "Free:                    50 bytes (50.000%)||"
               "First Z-report:           7|"
               "Last Z-report:            0|"
               "First document:           0|"
               "Last document:            0|"
               "Documents:                1");
    QTest::newRow("blanks in numbers") << QByteArray("P, 100, 25, 2, 4, 11, 20")
                                       << QByteArray(
                                              "Journal size:           100 bytes|"
                                              "Used:                    25 bytes (25.000%)|"
                                              "Free:                    75 bytes (75.000%)||"
                                              "First Z-report:           2|"
                                              "Last Z-report:            4|"
                                              "First document:          11|"
                                              "Last document:           20|"
                                              "Documents:               10");
    // A first byte other than 'P' gives no lines. So does an answer with too few fields:
    // "P,1000,250", with size and used but nothing after, shows nothing.
    QTest::newRow("not P") << QByteArray("F,1000,250,1,5,1,100") << QByteArray();
    QTest::newRow("P alone") << QByteArray("P") << QByteArray();
    QTest::newRow("no comma") << QByteArray("P,1000") << QByteArray();
    QTest::newRow("one comma") << QByteArray("P,1000,250") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

// The blank line after Free shows as "||" in the expected text.
void TestJournalLogic::infoReport() {
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, lines);
    QCOMPARE(Joined(InfoReportLines(answer)), lines);
}

// The kind picks the layout. 'R' gives the Z-report's number, date-time and digest. The digest is
// the rest after the second comma, with its commas kept. 'R' drops later lines when their parts
// are absent but keeps the number line, reading 0 for a bare "P". 'X' shows the whole answer
// unchanged. Any other kind, lower-case letters included, gives nothing.
void TestJournalLogic::checkReport_data() {
    QTest::addColumn<char>("kind");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("lines");
    // Forty characters, the length of a SHA-1 digest written in hex.
    const QByteArray d1(40, 'A');
    const QByteArray d2(40, 'B');
    QTest::newRow("R full") << 'R' << "P,17,15-03-2026 22:05:10," + d1
                            << "Z-report document number: 17|"
                               "Z-report data and time: 15-03-2026 22:05:10|"
                               "Z-report SHA-1: " +
                                   d1;
    QTest::newRow("R rest keeps commas") << 'R' << QByteArray("P,5,date,a,b")
                                         << QByteArray(
                                                "Z-report document number: 5|"
                                                "Z-report data and time: date|"
                                                "Z-report SHA-1: a,b");
    QTest::newRow("R not P") << 'R' << QByteArray("F") << QByteArray();
    QTest::newRow("R number only")
        << 'R' << QByteArray("P,5") << QByteArray("Z-report document number: 5");
    QTest::newRow("R no second comma")
        << 'R' << QByteArray("P,5,date") << QByteArray("Z-report document number: 5");
    QTest::newRow("R P alone") << 'R' << QByteArray("P")
                               << QByteArray("Z-report document number: 0");
    QTest::newRow("X whole answer") << 'X' << QByteArray("P,12,0,0") << QByteArray("P,12,0,0");
    // For 'Z', a 'P' answer reports a match with count, byte count and digest, printing only as
    // many lines as there are fields. A bare 'N' means there is no data. 'N' with both digests
    // prints them, journal first, then calculated. 'N' with fewer than two digests prints only the
    // counts.
    QTest::newRow("Z correct") << 'Z' << "P,42,1234," + d1
                               << "Journal SHA-1 correct||"
                                  "Z-report journal document count:           42|"
                                  "Z-report journal byte count:             1234|"
                                  "SHA-1: " +
                                      d1;
    QTest::newRow("Z correct P alone") << 'Z' << QByteArray("P")
                                       << QByteArray(
                                              "Journal SHA-1 correct||"
                                              "Z-report journal document count:            0");
    QTest::newRow("Z correct count only") << 'Z' << QByteArray("P,3")
                                          << QByteArray(
                                                 "Journal SHA-1 correct||"
                                                 "Z-report journal document count:            3");
    QTest::newRow("Z no data") << 'Z' << QByteArray("N") << QByteArray("No data for this Z-report");
    QTest::newRow("Z not equal") << 'Z' << "N,42,1234," + d1 + "," + d2
                                 << "Journal and calculated SHA-1 not equal!||"
                                    "Z-report journal document count:           42|"
                                    "Z-report journal byte count:             1234|"
                                    "SHA-1 (Journal):    " +
                                        d1 +
                                        "|"
                                        "SHA-1 (Calculated): " +
                                        d2;
    QTest::newRow("Z not equal no digests") << 'Z' << QByteArray("N,42,1234")
                                            << QByteArray(
                                                   "Journal and calculated SHA-1 not equal!||"
                                                   "Z-report journal document count:           42|"
                                                   "Z-report journal byte count:             1234");
    QTest::newRow("Z not equal one digest") << 'Z' << "N,42,1234," + d1
                                            << QByteArray(
                                                   "Journal and calculated SHA-1 not equal!||"
                                                   "Z-report journal document count:           42|"
                                                   "Z-report journal byte count:             1234");
    QTest::newRow("lower-case kind") << 'r' << QByteArray("P,1,2,3") << QByteArray();
    QTest::newRow("kind P") << 'P' << QByteArray("P,1,2,3") << QByteArray();
}

void TestJournalLogic::checkReport() {
    QFETCH(char, kind);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, lines);
    QCOMPARE(Joined(CheckReportLines(kind, answer)), lines);
}

// When the file holds a CR LF anywhere, only CR LF breaks lines. Otherwise every CR and every LF
// does, as in "a\rb\nc". A final break adds no empty line, but "\n\n\r" gives three empty lines.
// "a\r\r\nb" keeps the first CR in its line.
void TestJournalLogic::fileLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("count");
    QTest::newRow("CR LF") << QByteArray("a\r\nbc\r\n") << QByteArray("a|bc") << 2;
    QTest::newRow("LF") << QByteArray("a\nbc\n") << QByteArray("a|bc") << 2;
    QTest::newRow("CR") << QByteArray("a\rbc\r") << QByteArray("a|bc") << 2;
    QTest::newRow("LF and CR") << QByteArray("a\rb\nc") << QByteArray("a|b|c") << 3;
    // A file that holds a CR LF ends its lines with CR LF only, as Save writes them.
    QTest::newRow("CR and LF inside CR LF lines")
        << QByteArray("a\rb\nc\r\nd") << QByteArray("a\rb\nc|d") << 2;
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QByteArray("a|b") << 2;
    QTest::newRow("empty lines") << QByteArray("\n\n\r") << QByteArray("||") << 3;
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r|b") << 2;
    QTest::newRow("empty file") << QByteArray() << QByteArray() << 0;
}

// The splitter's mode is decided from the whole file up front, because a single piece may not show
// the CR LF. Pieces of size 1 cut every CR LF pair in two, and the split must still match.
// finish() yields the last line when it has no break after it.
void TestJournalLogic::fileLines() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, lines);
    QFETCH(int, count);
    const QList<QByteArray> split = SplitJournalFile(file);
    QCOMPARE(split.size(), count);
    QCOMPARE(Joined(split), lines);
    // Read in pieces of every size, the file splits the same.
    for (int piece = 1; piece <= file.size(); ++piece) {
        JournalFileSplitter splitter(file.contains("\r\n"));
        QList<QByteArray> pieces;
        for (int at = 0; at < file.size(); at += piece) {
            pieces += splitter.feed(file.mid(at, piece));
        }
        pieces += splitter.finish();
        QCOMPARE(pieces, split);
    }
    // Joining ends every line with CR LF, including the last. So "a\nbc\n" rejoins as
    // "a\r\nbc\r\n", and only files already written that way come back byte for byte.
    QByteArray expected;
    for (const QByteArray& line : split) {
        expected += line + "\r\n";
    }
    QCOMPARE(JoinJournalLines(split), expected);
}

// Builds four lines, each holding every byte value but CR and LF, with a CR LF after each.
// Splitting and joining must then return the file unchanged.
void TestJournalLogic::everyByteSurvivesFile() {
    QByteArray file;
    for (int line = 0; line < 4; ++line) {
        for (int b = 0; b < 256; ++b) {
            if (b != '\r' && b != '\n') {
                file += static_cast<char>((b + line * 7) % 256 == '\r' ? 'x' : b);
            }
        }
        file += "\r\n";
    }
    QCOMPARE(JoinJournalLines(SplitJournalFile(file)), file);
}

// The sizes sit around 64 bytes, SHA-1's block size: empty, one byte, one short of a block,
// exactly one block, one past, and several blocks.
void TestJournalLogic::selectionDigest() {
    for (int size : {0, 1, 63, 64, 65, 200}) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) {
            // Bytes count down from 255. With i at most 199, every value fits in a byte.
            bytes[i] = static_cast<char>(255 - i);
        }
        bool cancel = false;
        QCOMPARE(SelectionDigest(bytes, &cancel), Sha1(bytes));
    }
    // A cancel flag that is already set makes the digest come back empty, and afterward the flag
    // reads false.
    bool cancel = true;
    QCOMPARE(SelectionDigest("abc", &cancel), QByteArray());
    QVERIFY(!cancel);
}

// Runs without a QApplication, since this logic needs no window.
QTEST_APPLESS_MAIN(TestJournalLogic)
#include "test_journal_logic.moc"
