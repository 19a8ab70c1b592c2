/*
 * Checks the script-line helpers from script/ScriptLanguage.h with Qt Test, mostly as data-driven
 * pairs: each _data slot declares columns and adds rows, and the slot of the same name without the
 * suffix runs once per row, reading the values with QFETCH. Classification and the parsers are
 * given the output of EffectiveLine, not the raw line, so every row also depends on how that
 * function cuts a line. The increment rows apply ApplyIncrements to both the raw and the cut line.
 * helpText pins the fixed help listing by position, text and colour.
 */
#include "script/ScriptLanguage.h"

#include <QtTest>
#include <climits>

using namespace script;

// Lets LineKind be a QTest column type and pass through QFETCH and QCOMPARE.
Q_DECLARE_METATYPE(script::LineKind)

namespace {

using Steps = QList<quint32>;

// Copies an IncrementSteps range into a QList so QCOMPARE can compare it with a literal and print
// both sides on failure; every literal in commandLine_data holds five entries, so the parsed steps
// must come back with exactly five.
Steps StepsOf(const IncrementSteps& steps) {
    return Steps(steps.begin(), steps.end());
}

}  // namespace

class TestScriptLanguage : public QObject {
    Q_OBJECT

private slots:
    void effectiveLine_data();
    void effectiveLine();
    void classify_data();
    void classify();
    void commandLine_data();
    void commandLine();
    void waitLine_data();
    void waitLine();
    void repeatLine_data();
    void repeatLine();
    void labelLine();
    void clockLine_data();
    void clockLine();
    void messageText_data();
    void messageText();
    void increments_data();
    void increments();
    void helpText();
};

void TestScriptLanguage::effectiveLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("effective");

    // The rows built from it put a byte at index 300, past the range EffectiveLine searches for
    // control bytes but still inside the line buffer.
    const QByteArray long300 = QByteArray(300, 'x');
    QTest::newRow("plain") << QByteArray("45,abc") << QByteArray("45,abc");
    // Tab, CR and 0x1F each end the line and drop what follows; DEL (0x7F) and bytes from 0x80 up
    // are kept, as the next rows show.
    QTest::newRow("tab ends the line") << QByteArray("45,abc\tmore") << QByteArray("45,abc");
    QTest::newRow("CR ends the line") << QByteArray("45,abc\r\n") << QByteArray("45,abc");
    QTest::newRow("0x1F ends the line") << QByteArray(
                                               "45,a\x1f"
                                               "b")
                                        << QByteArray("45,a");
    // A line that starts with a control byte becomes empty; the "tab only" row of classify_data
    // depends on this.
    QTest::newRow("leading tab: empty") << QByteArray("\t45") << QByteArray();
    QTest::newRow("DEL and high bytes stay")
        << QByteArray("45,\x7f\x98\xc0\xff") << QByteArray("45,\x7f\x98\xc0\xff");
    // The tab at index 300 is left in place and the 308-byte line comes back whole, which also
    // needs LineBufferSize - 1 to be at least 308.
    QTest::newRow("control byte past 255 stays") << long300 + "\tcomment" << long300 + "\tcomment";
    // A tab at index 254 still cuts, so the search for control bytes reaches at least that index.
    QTest::newRow("control byte at 254 cuts")
        << QByteArray(254, 'x') + "\tcomment" << QByteArray(254, 'x');
    QTest::newRow("cut to the line buffer")
        << QByteArray(600, 'y') << QByteArray(LineBufferSize - 1, 'y');
    // Unlike the tab at the same index, a NUL at index 300 still ends the line.
    QTest::newRow("NUL past 255 ends the line")
        << long300 + QByteArray(1, '\0') + "rest" << long300;
}

void TestScriptLanguage::effectiveLine() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, effective);
    QCOMPARE(EffectiveLine(line), effective);
}

void TestScriptLanguage::classify_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<LineKind>("kind");

    QTest::newRow("empty") << QByteArray("") << LineKind::Empty;
    // EffectiveLine cuts at the leading tab, so the '@' behind it never decides the kind.
    QTest::newRow("tab only") << QByteArray("\t@x") << LineKind::Empty;
    QTest::newRow("description") << QByteArray("@Test") << LineKind::Description;
    QTest::newRow("message") << QByteArray("^Hello") << LineKind::Message;
    QTest::newRow("wait") << QByteArray("#100") << LineKind::Wait;
    QTest::newRow("clock") << QByteArray("$ anything") << LineKind::Clock;
    QTest::newRow("repeat") << QByteArray("*2,A") << LineKind::Repeat;
    QTest::newRow("label") << QByteArray(":A") << LineKind::Label;
    QTest::newRow("increment") << QByteArray("+1;91,X") << LineKind::IncrementCommand;
    QTest::newRow("command") << QByteArray("45,abc") << LineKind::Command;
    // The first byte decides the kind: a digit or a space gives Command, even when a marker
    // character follows the space.
    QTest::newRow("leading space is never control") << QByteArray(" #100") << LineKind::Command;
}

void TestScriptLanguage::classify() {
    QFETCH(QByteArray, line);
    QFETCH(LineKind, kind);
    QCOMPARE(ClassifyLine(EffectiveLine(line)), kind);
}

void TestScriptLanguage::commandLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("command");  // 0: the line is a comment
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("incrementLine");
    QTest::addColumn<Steps>("steps");

    // Rows that give no steps expect five zeros, which is what ParseCommandLine reports for a line
    // without a '+' prefix.
    const Steps none{0, 0, 0, 0, 0};
    // Builds one row; the defaults keep the plain command rows short, and an empty steps list is
    // replaced by none.
    auto row = [&](const char* name, const QByteArray& line, int command, const QByteArray& data,
                   const QByteArray& sent, bool incrementLine = false, Steps steps = {}) {
        QTest::newRow(name) << line << command << data << sent << incrementLine
                            << (steps.isEmpty() ? none : steps);
    };

    row("no data", "45", 45, "", "");
    row("further commas", "45,abc,def", 45, "abc,def", "abc,def");
    row("leading space kept", "45, abc", 45, " abc", " abc");
    // The data starts after the first comma wherever it is, so text between the number and that
    // comma is dropped; with no comma at all the data is empty (next row).
    row("text before comma ignored", "45 xyz,ABC", 45, "ABC", "ABC");
    row("text after number, no comma", "45ABC", 45, "", "");
    row("lowest", "32,x", 32, "x", "x");
    row("highest", "255,x", 255, "x", "x");
    // Outside 32..255 the line counts as a comment, so command is 0 and valid false, yet the data
    // after the comma is still returned.
    row("below range", "31,abc", 0, "abc", "abc");
    row("above range", "256,abc", 0, "abc", "abc");
    row("minus sign", "-45,abc", 0, "abc", "abc");
    row("no number", "abc", 0, "", "");
    row("leading space, control char", " #100", 0, "", "");
    // 4294967341 is 2^32 + 45, so a parse that wrapped in 32 bits would land on the valid command
    // 45; the row expects 0.
    row("wraps to 45 in 32 bits", "4294967341,x", 0, "x", "x");
    row("far beyond 64 bits", "99999999999999999999999,x", 0, "x", "x");
    row("tab cuts data", "45,abc\tmore", 45, "abc", "abc");
    // In the source each pair of backslashes is one byte, so the data is A, two backslashes, t, B;
    // the second backslash and the t become a tab and the first backslash stays, so a backslash
    // does not escape another.
    row("escaped backslash then tab", "45,A\\\\tB", 45, "A\\\\tB", "A\\\tB");
    row("tab and line feed", "45,a\\tb\\nc", 45, "a\\tb\\nc", "a\tb\nc");
    // Only \t and \n are translated; \x and a lone trailing backslash pass through unchanged.
    row("other escape stays", "45,\\x\\", 45, "\\x\\", "\\x\\");
    row("clock command", "61,14-12-11 09:05", 61, "14-12-11 09:05", "14-12-11 09:05");

    // A leading '+' starts up to five steps, each after a '+', ended by ';' before the command
    // number; steps are reported in order and unused slots stay 0.
    row("increment", "+1;91,QX000100", 91, "QX000100", "QX000100", true, {1, 0, 0, 0, 0});
    row("three steps", "+1+0+2;91,A1B2C3", 91, "A1B2C3", "A1B2C3", true, {1, 0, 2, 0, 0});
    // A space before the next '+' ends the step list, while a space after '+' or after ';' is
    // skipped (next row).
    row("space before plus ends", "+1 +2;91,X", 91, "X", "X", true, {1, 0, 0, 0, 0});
    row("space before number skipped", "+1+ 2; 91,X", 91, "X", "X", true, {1, 2, 0, 0, 0});
    row("at most five", "+1+2+3+4+5+6;91,X", 91, "X", "X", true, {1, 2, 3, 4, 5});
    // A negative step reads as 0 but still takes its slot, so the 2 lands in the second place.
    row("negative step is 0", "+-1+2;91,X", 91, "X", "X", true, {0, 2, 0, 0, 0});
    // 5000000000 does not fit in 32 bits and is held at UINT32_MAX rather than wrapped.
    row("step beyond 32 bits", "+5000000000;91,X", 91, "X", "X", true, {UINT32_MAX, 0, 0, 0, 0});
    // Without ';' the line is no increment line and has no valid command, yet the step already
    // read is still reported and the data still starts after the first comma.
    row("no semicolon", "+1,91,X", 0, "91,X", "91,X", false, {1, 0, 0, 0, 0});
    // The ';' alone makes an increment line; with no number after it the command is 0 and the line
    // is invalid.
    row("no number after semicolon", "+1;abc", 0, "", "", true, {1, 0, 0, 0, 0});
}

void TestScriptLanguage::commandLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, sent);
    QFETCH(bool, incrementLine);
    QFETCH(Steps, steps);

    const CommandLine parsed = ParseCommandLine(EffectiveLine(line));
    // A command of 0 in the row marks a line that must parse as invalid.
    QCOMPARE(parsed.valid, command != 0);
    QCOMPARE(parsed.command, command);
    QCOMPARE(parsed.data, data);
    QCOMPARE(TranslateEscapes(parsed.data), sent);
    QCOMPARE(parsed.incrementLine, incrementLine);
    QCOMPARE(StepsOf(parsed.steps), steps);
}

void TestScriptLanguage::waitLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QByteArray>("logText");

    // Whole multiples of 1000 are logged in seconds, anything else in milliseconds; count is the
    // number as written, and waitMs is that number held to 0..MaxWaitMs.
    QTest::newRow("milliseconds") << QByteArray("#1500") << 1500 << 1500
                                  << QByteArray("## Wait 1500 milliseconds ...");
    QTest::newRow("seconds") << QByteArray("#2000") << 2000 << 2000
                             << QByteArray("## Wait 2 seconds ...");
    // 700000 is above MaxWaitMs, so waitMs is held there, while the log text still reports the
    // unclamped 700 seconds taken from count.
    QTest::newRow("held at ten minutes")
        << QByteArray("#700000") << 700000 << MaxWaitMs << QByteArray("## Wait 700 seconds ...");
    // A negative count waits 0 ms; -5 is no multiple of 1000, so it is logged in milliseconds.
    QTest::newRow("negative waits nothing")
        << QByteArray("#-5") << -5 << 0 << QByteArray("## Wait -5 milliseconds ...");
    // No number gives count 0, which is a multiple of 1000 and so is logged as "0 seconds".
    QTest::newRow("no number") << QByteArray("#abc") << 0 << 0
                               << QByteArray("## Wait 0 seconds ...");
    QTest::newRow("space and trailing text")
        << QByteArray("# 250xyz") << 250 << 250 << QByteArray("## Wait 250 milliseconds ...");
    // A number past int is held at INT_MAX in count; INT_MAX is no multiple of 1000, so the log
    // uses milliseconds.
    QTest::newRow("beyond int") << QByteArray("#99999999999") << INT_MAX << MaxWaitMs
                                << QByteArray("## Wait 2147483647 milliseconds ...");
}

void TestScriptLanguage::waitLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    QFETCH(int, waitMs);
    QFETCH(QByteArray, logText);

    const WaitLine wait = ParseWaitLine(EffectiveLine(line));
    QCOMPARE(wait.count, count);
    QCOMPARE(wait.waitMs, waitMs);
    QCOMPARE(wait.logText, logText);
}

void TestScriptLanguage::repeatLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("countValid");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<bool>("labelValid");

    // countValid holds only for 1..10000; the label is read after the comma, leading spaces
    // skipped, up to the next space.
    QTest::newRow("valid") << QByteArray("*2,A") << 2 << true << QByteArray("A") << true;
    QTest::newRow("spaces, label ends at space")
        << QByteArray("*10000,  Lbl rest") << 10000 << true << QByteArray("Lbl") << true;
    QTest::newRow("15 characters")
        << QByteArray("*3,ABCDEFGHIJKLMNO") << 3 << true << QByteArray("ABCDEFGHIJKLMNO") << true;
    // A count out of range still has its label parsed and marked valid: the two checks do not
    // depend on each other.
    QTest::newRow("zero") << QByteArray("*0,A") << 0 << false << QByteArray("A") << true;
    QTest::newRow("above 10000") << QByteArray("*10001,A") << 10001 << false << QByteArray("A")
                                 << true;
    QTest::newRow("negative") << QByteArray("*-3,A") << -3 << false << QByteArray("A") << true;
    QTest::newRow("no number") << QByteArray("*abc") << 0 << false << QByteArray() << false;
    // A space between the count and the comma leaves no label, though the count is still read.
    QTest::newRow("space before comma")
        << QByteArray("*3 ,A") << 3 << true << QByteArray() << false;
    QTest::newRow("no label") << QByteArray("*3,") << 3 << true << QByteArray() << false;
    // A 16-character label is still returned but marked invalid; 15 is the longest accepted.
    QTest::newRow("16 characters") << QByteArray("*3,ABCDEFGHIJKLMNOP") << 3 << true
                                   << QByteArray("ABCDEFGHIJKLMNOP") << false;
}

void TestScriptLanguage::repeatLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    QFETCH(bool, countValid);
    QFETCH(QByteArray, label);
    QFETCH(bool, labelValid);

    const RepeatLine repeat = ParseRepeatLine(EffectiveLine(line));
    QCOMPARE(repeat.count, count);
    QCOMPARE(repeat.countValid, countValid);
    QCOMPARE(repeat.label, label);
    QCOMPARE(repeat.labelValid, labelValid);
}

// IsLabelLine gets the line as it stands, not cut by EffectiveLine: the name after ':' must match
// exactly, case included, with nothing after it, not even a space or tab.
void TestScriptLanguage::labelLine() {
    QVERIFY(IsLabelLine(":A", "A"));
    QVERIFY(IsLabelLine(":Loop1", "Loop1"));
    QVERIFY(!IsLabelLine(":A ", "A"));
    QVERIFY(!IsLabelLine(":A\t", "A"));
    QVERIFY(!IsLabelLine(":a", "A"));
    QVERIFY(!IsLabelLine(":AB", "A"));
    QVERIFY(!IsLabelLine("xA", "A"));
}

void TestScriptLanguage::clockLine_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("seconds not sent")
        << QDateTime(QDate(2011, 12, 14), QTime(9, 5, 59)) << QByteArray("61,14-12-11 09:05");
    QTest::newRow("year 2000, late evening")
        << QDateTime(QDate(2000, 1, 2), QTime(23, 59)) << QByteArray("61,02-01-00 23:59");
}

void TestScriptLanguage::clockLine() {
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, line);
    QCOMPARE(ClockCommandLine(now), line);
}

void TestScriptLanguage::messageText_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("text");

    // MessageText drops the leading '^' and turns \n into a line break; \t and a trailing
    // backslash stay as written.
    QTest::newRow("two lines") << QByteArray("^Insert paper\\nPress OK")
                               << QByteArray("Insert paper\nPress OK");
    QTest::newRow("no other escape") << QByteArray("^a\\tb\\") << QByteArray("a\\tb\\");
    // The data is a, two backslashes, n, b: the second backslash with the n becomes the line break
    // and the first stays.
    QTest::newRow("backslash before escape") << QByteArray("^a\\\\nb") << QByteArray("a\\\nb");
    QTest::newRow("empty") << QByteArray("^") << QByteArray();
}

void TestScriptLanguage::messageText() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, text);
    QCOMPARE(MessageText(EffectiveLine(line)), text);
}

void TestScriptLanguage::increments_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("after");

    // Step i is added to the i-th run of digits after the first comma, keeping the run's width;
    // the part before the comma, steps included, comes back unchanged.
    QTest::newRow("serial number") << QByteArray("+1;91,QX000100") << QByteArray("+1;91,QX000101");
    // 999 + 2 = 1001 still fits four digits, so 0999 becomes 1001.
    QTest::newRow("width kept") << QByteArray("+2;91,0999") << QByteArray("+2;91,1001");
    // 99 + 1 = 100 does not fit two digits; the carry is dropped and the field wraps to 00.
    QTest::newRow("carry lost") << QByteArray("+1;91,99") << QByteArray("+1;91,00");
    QTest::newRow("wraps to zeros") << QByteArray("+1;91,QX999999") << QByteArray("+1;91,QX000000");
    QTest::newRow("step 0") << QByteArray("+0;91,QX000100") << QByteArray("+0;91,QX000100");
    // A step of 0 still uses up a field: 12 stays and the second step goes to 34.
    QTest::newRow("first field step 0")
        << QByteArray("+0+1;91,AB12CD34") << QByteArray("+0+1;91,AB12CD35");
    // A run is at most 16 digits long: 1234567890123456 becomes ...457 and the 17th digit, 7, is
    // passed over.
    QTest::newRow("17th digit passed over")
        << QByteArray("+1;91,A12345678901234567890") << QByteArray("+1;91,A12345678901234577890");
    // The second step takes the digits after the skipped 17th: 999 + 1 carries out of three digits
    // and becomes 000.
    QTest::newRow("field after 17th digit")
        << QByteArray("+1+1;91,12345678901234567999") << QByteArray("+1+1;91,12345678901234577000");
    QTest::newRow("field after backslash-n")
        << QByteArray("+1;91,X\\nY7") << QByteArray("+1;91,X\\nY8");
    QTest::newRow("digits before the comma untouched")
        << QByteArray("+3;91,5") << QByteArray("+3;91,8");
    // Six numbers but five steps: the first five fields go up by 1 and the sixth stays 6.
    QTest::newRow("five fields at most")
        << QByteArray("+1+1+1+1+1;91,1,2,3,4,5,6") << QByteArray("+1+1+1+1+1;91,2,3,4,5,6,6");
    // 9999999999999999 + 4294967295 = 10000004294967294, 17 digits; keeping the low 16 gives
    // 0000004294967294.
    QTest::newRow("largest field and step") << QByteArray("+4294967295;91,9999999999999999")
                                            << QByteArray("+4294967295;91,0000004294967294");
    QTest::newRow("text after a tab kept")
        << QByteArray("+1;91,A1\tnote 5") << QByteArray("+1;91,A2\tnote 5");
    QTest::newRow("no comma") << QByteArray("+1;91") << QByteArray("+1;91");
}

void TestScriptLanguage::increments() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, after);

    const CommandLine parsed = ParseCommandLine(EffectiveLine(line));
    QVERIFY(parsed.incrementLine);
    // The steps come from the effective line but are applied to the raw line, so text the parser
    // never saw has to pass through.
    QCOMPARE(ApplyIncrements(line, parsed.steps), after);
    // The effective line alone gives the same line without what followed the tab.
    QCOMPARE(ApplyIncrements(EffectiveLine(line), parsed.steps), EffectiveLine(after));
}

void TestScriptLanguage::helpText() {
    const QVector<HelpLine> help = HelpText();
    QCOMPARE(help.size(), 45);

    struct Expected {
        int number;  // counting from 1
        QByteArray text;
        quint32 colour;
    };
    // Sample rows by 1-based position; the last line, 45, is empty and black.
    const Expected expected[] = {
        {1, "  SCRIPT SYNTAX:\r\n", HelpGray},
        {2, "@Text", HelpBlue},
        {5, "lower pat of the program window", HelpGray},
        {11, "$", HelpBlue},
        {31, "and waits operators confirm.", HelpGray},
        {35, "field using an integer step after successfull command execution. The fields",
         HelpGray},
        {36,
         "Inc1, Inc2 ... (up to 5) are positive integers. The program searches Data for "
         "contnuous",
         HelpGray},
        {39, "  Example: +1;91,QX000100", HelpPurple},
        {40, "will increment ewery time the serial number with 1.", HelpGray},
        {44, "window with '!!' in the beginning (Comment).", HelpGray},
        {45, "", HelpBlack},
    };
    for (const Expected& e : expected) {
        QCOMPARE(help[e.number - 1].text, e.text);
        QCOMPARE(help[e.number - 1].colour, e.colour);
    }
    QCOMPARE(HelpBlue, 0xff0000ffu);
    QCOMPARE(HelpPurple, 0xff800080u);

    int blue = 0;
    for (int i = 1; i < help.size(); ++i) {
        QVERIFY2(!help[i].text.contains('\n') && !help[i].text.contains('\r'),
                 qPrintable(QString::number(i + 1)));
        if (help[i].colour == HelpBlue) {
            ++blue;
        }
    }
    QCOMPARE(blue, 8);
}

QTEST_GUILESS_MAIN(TestScriptLanguage)
#include "test_script_language.moc"
