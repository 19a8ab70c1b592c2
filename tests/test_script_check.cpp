// The script check: every line the interpreter refuses is found before anything is sent,
// by the interpreter's own rules, and lines that run as comments while they look like
// commands are warned about.

#include <QtTest>

#include "script/ScriptCheck.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/LinkFixture.h"

using script::CheckFinding;
using script::PlainScriptLines;

namespace {

// Findings as "LINE E text" or "LINE W text".
QByteArrayList Described(const QList<CheckFinding>& findings) {
    // Each finding becomes one string with its line number first, so a single list comparison
    // checks position, severity and text together; {2, false, "x"} becomes "2 E x".
    QByteArrayList out;
    for (const CheckFinding& f : findings) {
        out << QByteArray::number(f.lineNumber) + (f.warning ? " W " : " E ") + f.text;
    }
    return out;
}

// Collects the red lines logged while it exists, so it must be created before a run and outlive
// it. Lines starting "<- " are left out, and the last two bytes of each line are dropped so the
// rest can be compared with a finding's text.
class RedLines : public LogSink {
public:
    RedLines() { InstallLogSink(this); }
    ~RedLines() override { UninstallLogSink(this); }
    void appendLine(const QByteArray& line, LogColour colour) override {
        if (colour == LogRed && !line.startsWith("<- ")) {
            lines << line.chopped(2);
        }
    }
    QByteArrayList lines;
};

// Builds `levels` nested one-pass repeats around a single command, with the labels closed
// innermost first. Nested(2) gives "*1,L0", "*1,L1", "45,x", ":L1", ":L0", which is 2 * levels + 1
// lines.
QByteArrayList Nested(int levels) {
    QByteArrayList s;
    for (int k = 0; k < levels; ++k) {
        s << "*1,L" + QByteArray::number(k);
    }
    s << "45,x";
    for (int k = levels - 1; k >= 0; --k) {
        s << ":L" + QByteArray::number(k);
    }
    return s;
}

}  // namespace

class ScriptCheckTest : public QObject {
    Q_OBJECT

private slots:
    void findings_data() {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QByteArrayList>("findings");

        QTest::newRow("a clean script")
            << QByteArrayList{"@demo", "45,a", "*2,A",   "+1;91,QX000100",         ":A",
                              "#100",  "$",    "^Go on", "plain text is a comment"}
            << QByteArrayList{};
        QTest::newRow("refused lines after a command that would have gone out")
            << QByteArrayList{"45,a", "45," + QByteArray(230, 'x'), "45,a",
                              "45," + QByteArray(520, 'y')}
            << QByteArrayList{
                   "2 E " + ("!! Data too long (230 bytes, at most 219), not sent: 45," +
                             QByteArray(230, 'x'))
                                .left(255),
                   "4 E " + ("!! Line too long (523 characters, at most 511), not sent: 45," +
                             QByteArray(520, 'y'))
                                .left(255)};
        // A repeat with no matching label, a space before the comma and a sixteen-letter label are
        // each refused. The bare "45" on the last line is fine.
        QTest::newRow("repeats that cannot run")
            << QByteArrayList{"*2,NOWHERE", "45,a", "*3 ,A", ":A", "*3,ABCDEFGHIJKLMNOP", "45"}
            << QByteArrayList{"1 E ** Invalid repeat command (*2,NOWHERE)",
                              "3 E ** Invalid repeat command (*3 ,A)",
                              "5 E ** Invalid repeat command (*3,ABCDEFGHIJKLMNOP)"};
        QTest::newRow("a label beyond the enclosing block")
            << QByteArrayList{"*2,A", "*3,A", "45", ":A", ":A"}
            << QByteArrayList{"2 E ** Invalid repeat command (*3,A)"};
        // The block runs 100 times, yet the over-long line inside it is expected once, not once
        // per pass.
        QTest::newRow("a line inside a block is reported once")
            << QByteArrayList{"*100,A", "45," + QByteArray(300, 'q'), ":A"}
            << QByteArrayList{"2 E " + ("!! Data too long (300 bytes, at most 219), not sent: 45," +
                                        QByteArray(300, 'q'))
                                           .left(255)};
        QTest::newRow("mistyped commands run as comments")
            << QByteArrayList{"4S,typo", "450,x", "-45,abc", "+1,91,X", "+1;7,X", " #100", "abc"}
            << QByteArrayList{
                   "1 W runs as a comment (command number 4 is not 32 to 255): 4S,typo",
                   "2 W runs as a comment (command number 450 is not 32 to 255): 450,x",
                   "3 W runs as a comment (command number -45 is not 32 to 255): -45,abc",
                   "4 W runs as a comment (increment line without ';'): +1,91,X",
                   "5 W runs as a comment (no command number 32 to 255 after the ';'): +1;7,X",
                   "6 W runs as a comment (a space before '#' makes it a comment):  #100"};
        QTest::newRow("increments that reach the command number")
            << QByteArrayList{"*3,A",      "+1,;254,Y", ":A",           "+0+1,;45,X", "+0+1,9;45,Y",
                              "+1,9;45,Y", "+1;45,A1",  "+1000,;254,Y", "+1, ;099,Z"}
            << QByteArrayList{
                   "2 W an increment reaches the command number (254 becomes 255 after the "
                   "line has run): +1,;254,Y",
                   "5 W an increment reaches the command number (45 becomes 46 after the line "
                   "has run): +0+1,9;45,Y",
                   "9 W an increment reaches the command number (099 becomes 100 after the "
                   "line has run): +1, ;099,Z"};
        // A count of 0 is outside 1 to 10000, so the line is skipped and its block runs once. A
        // repeat on the last line has nothing after it and is skipped as well.
        QTest::newRow("repeats the interpreter skips")
            << QByteArrayList{"*0,A", "45", ":A", "*2,B"}
            << QByteArrayList{
                   "1 W repeat count is not 1 to 10000, the line is skipped and its "
                   "block runs once: *0,A",
                   "4 W repeat on the last line is skipped: *2,B"};
        // The control bytes after the TAB raise no finding, because everything after the TAB is
        // left out of the line.
        QTest::newRow("text after a TAB is no part of the line")
            << QByteArrayList{"45,abc\t\x01\x16 note"} << QByteArrayList{};
    }

    void findings() {
        QFETCH(QByteArrayList, script);
        QFETCH(QByteArrayList, findings);
        QCOMPARE(Described(script::CheckScript(PlainScriptLines(script))), findings);
    }

    void nestingLimit() {
        const QByteArrayList script = Nested(1001);
        QCOMPARE(Described(script::CheckScript(PlainScriptLines(script))),
                 QByteArrayList{"1001 E ** Repeat nested deeper than 1000 levels (*1,L1000)"});
        QVERIFY(script::CheckScript(PlainScriptLines(Nested(1000))).isEmpty());
    }

    // The check's errors are exactly the red lines a run logs, pass for pass: each refused
    // line once, in the order the run meets them.
    void agreesWithTheInterpreter_data() {
        QTest::addColumn<QByteArrayList>("script");
        QTest::newRow("mixed") << QByteArrayList{
            "45,a",       "*1,A",    "45," + QByteArray(300, 'z'),
            "*1,B",       ":A",      "46,\x03",
            ":A",         "*2,C",    "45",
            "4S,typo",    "*1,NONE", "47",
            "45,ok\t\x16"};
        // 1003 levels put more than one repeat past the limit, so the check and the run must agree
        // on each one in order.
        QTest::newRow("deep") << Nested(1003);
        QTest::newRow("same label nested") << QByteArrayList{"*1,A", "*1,A", "45", ":A", ":A"};
    }

    // Runs the script for real against an answering fixture while RedLines records the errors it
    // logs. The check's warnings are dropped before the comparison, because only errors are logged
    // red.
    void agreesWithTheInterpreter() {
        QFETCH(QByteArrayList, script);
        LinkFixture f;
        f.port.setResponder(LinkFixture::Answering());
        // The run needs Connected set, and it is cleared afterwards so the global flag does not
        // carry over into later tests.
        Connected = true;
        RedLines red;
        PlainScriptLines lines(script);
        script::RunScript(lines);
        Connected = false;

        QByteArrayList errors;
        for (const CheckFinding& finding : script::CheckScript(PlainScriptLines(script))) {
            if (!finding.warning) {
                errors << finding.text;
            }
        }
        QCOMPARE(errors, red.lines);
    }

    void unencodableEditorText() {
        const QString line = QStringLiteral("45,caf\u00FC");
        // The second list gives, line by line, the first character that cannot be encoded. The
        // line's bytes already hold '?' in its place, and the finding names the character itself.
        PlainScriptLines lines({"45,caf?"}, {script::FirstUnencodable(line)});
        QCOMPARE(
            Described(script::CheckScript(lines)),
            QByteArrayList{"1 E !! Character U+00FC is not in Windows-1251, not sent: 45,caf?"});
    }

    void summaryText() {
        // With no findings the summary says so. Otherwise errors and warnings are counted by their
        // warning flag, with "error" singular for one and "warnings" plural for two.
        QCOMPARE(script::CheckSummaryText({}), QByteArray("Script check: no problems found"));
        QCOMPARE(script::CheckSummaryText({{1, false, "x"}, {2, true, "y"}, {3, true, "z"}}),
                 QByteArray("Script check: 1 error, 2 warnings"));
    }
};

QTEST_GUILESS_MAIN(ScriptCheckTest)
#include "test_script_check.moc"
