// Script runs, checked line by line in the results log with their colours: against the
// simulated printer over a real pseudo-terminal, and on the test clock where a run would
// otherwise wait for seconds.

#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "script/ScriptFiles.h"
#include "script/ScriptInterpreter.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/LinkFixture.h"
#include "support/RecordingSink.h"
#include "support/ScriptedToolkit.h"
#include "support/SimLink.h"
#include "toolkit/Cp1251.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

using script::PlainScriptLines;

namespace {

// The simulated printer on a pseudo-terminal, opened as the serial port, real clocks;
// the window counts as connected when the port opened (a run otherwise stops at once with
// "Serial port not open").
struct SimFixture : SimLink {
    SimFixture() { Connected = open(); }
};

const QRegularExpression kTimeLine(
    QStringLiteral("^K Script execution time \\d+\\.\\d\\d seconds\r\n$"));

// The log without its closing execution-time line, which must be there.
QByteArrayList WithoutTimeLine(QByteArrayList lines) {
    if (lines.isEmpty() || !kTimeLine.match(QString::fromLatin1(lines.last())).hasMatch()) {
        return {"no execution-time line at the end"};
    }
    lines.removeLast();
    return lines;
}

const QByteArray kOk = "G <- [80,80,80,80,80,80](0,0),";

QByteArrayList Sent(const QByteArray& command, const QByteArray& data) {
    return {"B -> " + command + ",\"" + data + '"', kOk + '"' + data + '"'};
}

}  // namespace

class ScriptInterpreterTest : public QObject {
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void clockLine();
    void examples_data();
    void examples();
    void notConnected();
    void cancelDuringLongWait();
    void retryAfterNoAnswer();
    void cancelDuringRetryPause();
    void retryPendingBeforeRun_data();
    void retryPendingBeforeRun();
    void nestingDepth_data();
    void nestingDepth();
    void refusedLines_data();
    void refusedLines();
};

void ScriptInterpreterTest::runs_data() {
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<int>("errorCommand");  // answered with the common error bit; 0: none
    QTest::addColumn<QByteArrayList>("log");
    QTest::addColumn<QByteArrayList>("after");  // the lines after the run
    QTest::addColumn<QStringList>("messages");  // operator messages shown

    QTest::newRow("empty script") << QByteArrayList{} << 0 << QByteArrayList{} << QByteArrayList{}
                                  << QStringList{};

    const QByteArrayList skipped = {"@Description", "",        "31,abc", " #100", ":A",
                                    "45,abc\tnote", "+1,91,X", "@more"};
    QTest::newRow("comments, labels and descriptions")
        << skipped << 0
        << QByteArrayList{"K !! 31,abc", "K !!  #100"} + Sent("45", "abc") +
               QByteArrayList{"K !! +1,91,X"}
        << skipped << QStringList{};

    QTest::newRow("repeat of 3 with an increment")
        << QByteArrayList{"*3,A", "+1;91,QX000100", ":A", "45"} << 0
        << QByteArrayList{"K ** Repeating 1 from 3 for Label \"A\""} + Sent("91", "QX000100") +
               QByteArrayList{"K ** Repeating 2 from 3 for Label \"A\""} + Sent("91", "QX000101") +
               QByteArrayList{"K ** Repeating 3 from 3 for Label \"A\""} + Sent("91", "QX000102") +
               Sent("45", "")
        << QByteArrayList{"*3,A", "+1;91,QX000103", ":A", "45"} << QStringList{};

    QTest::newRow("nested repeats")
        << QByteArrayList{"*2,A", "*2,B", "45", ":B", "46", ":A", "47"} << 0
        << QByteArrayList{"K ** Repeating 1 from 2 for Label \"A\"",
                          "K ** Repeating 1 from 2 for Label \"B\""} +
               Sent("45", "") + QByteArrayList{"K ** Repeating 2 from 2 for Label \"B\""} +
               Sent("45", "") + Sent("46", "") +
               QByteArrayList{"K ** Repeating 2 from 2 for Label \"A\"",
                              "K ** Repeating 1 from 2 for Label \"B\""} +
               Sent("45", "") + QByteArrayList{"K ** Repeating 2 from 2 for Label \"B\""} +
               Sent("45", "") + Sent("46", "") + Sent("47", "")
        << QByteArrayList{"*2,A", "*2,B", "45", ":B", "46", ":A", "47"} << QStringList{};

    // The outer block ends at the first ":A", so the inner repeat finds no label in it.
    QTest::newRow("the same label twice")
        << QByteArrayList{"*2,A", "*3,A", "45", ":A", ":A"} << 0
        << QByteArrayList{"K ** Repeating 1 from 2 for Label \"A\"",
                          "R ** Invalid repeat command (*3,A)"} +
               Sent("45", "") +
               QByteArrayList{"K ** Repeating 2 from 2 for Label \"A\"",
                              "R ** Invalid repeat command (*3,A)"} +
               Sent("45", "")
        << QByteArrayList{"*2,A", "*3,A", "45", ":A", ":A"} << QStringList{};

    const QByteArrayList invalid = {"*3 ,A", "*2,B", "45", ":B ", "*0,A", "*abc", "*2,C"};
    QTest::newRow("invalid and skipped repeats")
        << invalid << 0
        << QByteArrayList{"R ** Invalid repeat command (*3 ,A)",
                          "R ** Invalid repeat command (*2,B)"} +
               Sent("45", "")
        << invalid << QStringList{};

    QTest::newRow("printer error: red, no increment")
        << QByteArrayList{"+1;91,N7", "+1;92,N7"} << 91
        << QByteArrayList{"B -> 91,\"N7\"", "R <- [A0,80,80,80,80,80](0,0),\"N7\""} +
               Sent("92", "N7")
        << QByteArrayList{"+1;91,N7", "+1;92,N8"} << QStringList{};

    QTest::newRow("increment keeps the text after a TAB")
        << QByteArrayList{"+0+1;91,AB12CD99\tnext serial", "+1;91,X\\nY7"} << 0
        << Sent("91", "AB12CD99") + QByteArrayList{"B -> 91,\"X\\nY7\"", kOk + "\"X\nY7\""}
        << QByteArrayList{"+0+1;91,AB12CD00\tnext serial", "+1;91,X\\nY8"} << QStringList{};

    QTest::newRow("escapes sent, shown as written")
        << QByteArrayList{"45,A\\tB\\\\tC"} << 0
        << QByteArrayList{"B -> 45,\"A\\tB\\\\tC\"", kOk + "\"A\tB\\\tC\""}
        << QByteArrayList{"45,A\\tB\\\\tC"} << QStringList{};

    QTest::newRow("messages and short waits")
        << QByteArrayList{"^Insert paper\\nPress OK", "#-5", "#200", "45"} << 0
        << QByteArrayList{"K ## Wait -5 milliseconds ...", "K ## Wait 200 milliseconds ..."} +
               Sent("45", "")
        << QByteArrayList{"^Insert paper\\nPress OK", "#-5", "#200", "45"}
        << QStringList{"Insert paper\nPress OK"};

    // What does not fit the line buffer or a request frame is refused in red; the run
    // goes on. Every text stays within 255 bytes.
    const QByteArray longLine = "45," + QByteArray(600, 'x');
    const QByteArray longData = "+1;45," + QByteArray(220, '1');
    const QByteArray escapedData = "46," + QByteArray(109, 'a') + QByteArray("\\t").repeated(110);
    const QByteArray longComment = "!! " + QByteArray(300, 'c');
    QTest::newRow("too long: not sent")
        << QByteArrayList{longLine, longData, escapedData, QByteArray(300, 'c'), "47"} << 0
        << QByteArrayList{("R !! Line too long (603 characters, at most 511), not sent: " +
                           longLine)
                              .left(257),
                          ("R !! Data too long (220 bytes, at most 219), not sent: " + longData)
                              .left(257),
                          ("B -> 46,\"" + escapedData.mid(3)).left(257),
                          // The printer echoes at most 212 bytes.
                          kOk + '"' + QByteArray(109, 'a') + QByteArray(103, '\t') + '"',
                          ("K " + longComment).left(257)} +
               Sent("47", "")
        << QByteArrayList{longLine, longData, escapedData, QByteArray(300, 'c'), "47"}
        << QStringList{};
}

void ScriptInterpreterTest::runs() {
    QFETCH(QByteArrayList, script);
    QFETCH(int, errorCommand);
    QFETCH(QByteArrayList, log);
    QFETCH(QByteArrayList, after);
    QFETCH(QStringList, messages);

    SimFixture f;
    QVERIFY(Connected);
    if (errorCommand) {
        f.sim.setErrorCommand(errorCommand);
    }
    RecordingSink sink;
    PlainScriptLines lines(script);
    script::RunScript(lines);

    QCOMPARE(WithoutTimeLine(sink.lettered()), log);
    QCOMPARE(lines.lines(), after);
    QStringList shown;
    for (const auto& box : f.tk.shown()) {
        QCOMPARE(box.title, QStringLiteral("Message"));
        shown << box.text;
    }
    QCOMPARE(shown, messages);
    QVERIFY(!CancelRequested);
}

void ScriptInterpreterTest::clockLine() {
    SimFixture f;
    QVERIFY(Connected);
    const QDateTime at(QDate(2011, 12, 14), QTime(9, 5, 42));
    f.tk.setWallClock(at);
    RecordingSink sink;
    PlainScriptLines lines({"$ anything"});
    script::RunScript(lines);

    const QByteArrayList log = WithoutTimeLine(sink.lettered());
    QCOMPARE(log.size(), 3);
    // The desktop's short date and its long time (with seconds).
    const QString text = FromCp1251(log[0]);
    const QString date = QLocale::system().toString(at.date(), QLocale::ShortFormat);
    QVERIFY2(text.startsWith("K $$ Set RTC using PC clock: " + date + ' '), qPrintable(text));
    QVERIFY2(text.contains("9:05:42"), qPrintable(text));
    QCOMPARE(log.mid(1), (QByteArrayList{"B -> 61,\"14-12-11 09:05\"", kOk + "\"\""}));
    const qint64 drift = QDateTime(QDate(2011, 12, 14), QTime(9, 5)).secsTo(f.sim.clock());
    QVERIFY2(drift >= 0 && drift < 60, qPrintable(QString::number(drift)));
}

// The example scripts run against the simulated printer as their descriptions promise.
void ScriptInterpreterTest::examples_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("errorCommand");
    QTest::addColumn<int>("redLines");
    QTest::addColumn<int>("comments");
    QTest::addColumn<QByteArray>("incremented");  // a line as the run leaves it

    QTest::newRow("tour") << "tour.inp" << 0 << 0 << 1 << QByteArray("+1;46,Receipt 0007");
    QTest::newRow("serial numbers")
        << "serial-numbers.inp" << 0 << 0 << 0 << QByteArray("+0+1;46,Batch 7, label 000006");
    QTest::newRow("clock") << "clock.inp" << 0 << 0 << 0 << QByteArray("74");
    QTest::newRow("red lines") << "red-lines.inp" << 48 << 2 << 0
                               << QByteArray("+1;48,No increment after an error: 0001");
}

void ScriptInterpreterTest::examples() {
    QFETCH(QString, file);
    QFETCH(int, errorCommand);
    QFETCH(int, redLines);
    QFETCH(int, comments);
    QFETCH(QByteArray, incremented);

    QFile source(QFINDTESTDATA("../examples/" + file));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QVERIFY(bytes.startsWith('@') && bytes.endsWith("\r\n"));

    SimFixture f;
    QVERIFY(Connected);
    if (errorCommand) {
        f.sim.setErrorCommand(errorCommand);
    }
    RecordingSink sink;
    PlainScriptLines lines(script::SplitScriptLines(bytes));
    script::RunScript(lines);

    const QByteArrayList log = WithoutTimeLine(sink.lettered());
    int red = 0;
    int comment = 0;
    for (const QByteArray& line : log) {
        red += line.startsWith("R ");
        comment += line.startsWith("K !! ");
    }
    QCOMPARE(red, redLines);
    QCOMPARE(comment, comments);
    QVERIFY(lines.lines().contains(incremented));
}

void ScriptInterpreterTest::notConnected() {
    LinkFixture f;
    RecordingSink sink;
    PlainScriptLines lines({"45"});
    script::RunScript(lines);
    QCOMPARE(f.tk.shownTexts(), QStringList{"Serial port not open"});
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Error"));
    QVERIFY(sink.lettered().isEmpty());
    QVERIFY(f.port.requests().isEmpty());
}

// Cancel pressed five seconds into a one-minute wait ends it after that 100 ms slice; the
// next line is not run.
void ScriptInterpreterTest::cancelDuringLongWait() {
    LinkFixture f;
    Connected = true;
    f.port.setResponder(LinkFixture::Answering());
    RecordingSink sink;
    const std::int64_t start = f.tk.monotonicNs();
    f.tk.setOnWait([&] {
        if (f.tk.monotonicNs() - start >= 5000LL * 1000000) {
            CancelRequested = true;
        }
    });
    PlainScriptLines lines({"#60000", "45"});
    script::RunScript(lines);

    QCOMPARE(sink.lettered(), (QByteArrayList{"K ## Wait 60 seconds ...", "R Script cancelled !!!",
                                              "K Script execution time 5.00 seconds\r\n"}));
    QVERIFY(f.port.requests().isEmpty());
    QVERIFY(!CancelRequested);
}

// The printer does not answer; Yes to the retry question sends the command again after
// 500 ms, and the field advances once.
void ScriptInterpreterTest::retryAfterNoAnswer() {
    LinkFixture f;
    Connected = true;
    int requests = 0;
    f.port.setResponder([&](const QByteArray& request) {
        // Both attempts of the first exchange go unanswered.
        return ++requests <= 2 ? Answer{} : LinkFixture::Answering("QX000100")(request);
    });
    f.tk.queueAnswer(toolkit::Answer::Yes);
    RecordingSink sink;
    PlainScriptLines lines({"+1;91,QX000100"});
    script::RunScript(lines);

    QCOMPARE(WithoutTimeLine(sink.lettered()),
             (QByteArrayList{"B -> 91,\"QX000100\"", "R <- [00,00,00,00,00,00](2,0),\"\""} +
              Sent("91", "QX000100")));
    QCOMPARE(f.tk.shownTexts(), QStringList{"No printer serponse. Retry?"});
    QCOMPARE(f.port.requests().size(), 3);
    QCOMPARE(lines.lines(), QByteArrayList{"+1;91,QX000101"});
    QVERIFY(!RetryRequested);
}

// Cancel pressed in the pause before a command is sent again: nothing more is sent or
// logged for it.
void ScriptInterpreterTest::cancelDuringRetryPause() {
    LinkFixture f;
    Connected = true;
    f.tk.queueAnswer(toolkit::Answer::Yes);
    f.tk.setOnWait([&] {
        if (!f.tk.shown().empty()) {
            CancelRequested = true;
        }
    });
    RecordingSink sink;
    PlainScriptLines lines({"45", "46"});
    script::RunScript(lines);

    QCOMPARE(WithoutTimeLine(sink.lettered()),
             (QByteArrayList{"B -> 45,\"\"", "R <- [00,00,00,00,00,00](2,0),\"\"",
                             "R Script cancelled !!!"}));
    QCOMPARE(f.port.requests().size(), 2);
}

// A Yes or Repeat given before the run asks for nothing in it; a Repeat given during the
// run (the status dialog) sends the command once more.
void ScriptInterpreterTest::retryPendingBeforeRun_data() {
    QTest::addColumn<bool>("pendingBefore");
    QTest::addColumn<bool>("repeatDuring");
    QTest::addColumn<int>("sent");
    QTest::newRow("pending before the run") << true << false << 2;
    QTest::newRow("Repeat during the first command") << false << true << 3;
}

void ScriptInterpreterTest::retryPendingBeforeRun() {
    QFETCH(bool, pendingBefore);
    QFETCH(bool, repeatDuring);
    QFETCH(int, sent);
    LinkFixture f;
    Connected = true;
    const auto answer = LinkFixture::Answering();
    f.port.setResponder([&](const QByteArray& request) {
        if (repeatDuring && f.port.requests().size() == 1) {
            RetryRequested = true;
        }
        return answer(request);
    });
    RetryRequested = pendingBefore;
    RecordingSink sink;
    PlainScriptLines lines({"45", "46"});
    script::RunScript(lines);

    QCOMPARE(f.port.requests().size(), sent);
    QByteArrayList expected = Sent("45", "");
    if (repeatDuring) {
        expected += Sent("45", "");
    }
    QCOMPARE(WithoutTimeLine(sink.lettered()), expected + Sent("46", ""));
    QVERIFY(!RetryRequested);
}

namespace {

// `depth` repeat blocks nested one in another, each run once, with one command inside.
QByteArrayList NestedRepeats(int depth) {
    QByteArrayList lines;
    for (int k = 0; k < depth; ++k) {
        lines << "*1,L" + QByteArray::number(k);
    }
    lines << "45";
    for (int k = depth - 1; k >= 0; --k) {
        lines << ":L" + QByteArray::number(k);
    }
    return lines;
}

}  // namespace

// Repeats nest up to 1,000 levels; a deeper one is refused in red and the run goes on with
// the next line. 16,000 levels neither overflow the stack nor take time that grows with
// the square of the depth (the benchmark measures it).
void ScriptInterpreterTest::nestingDepth_data() {
    QTest::addColumn<int>("depth");
    QTest::newRow("1000") << 1000;
    QTest::newRow("1001") << 1001;
    QTest::newRow("16000") << 16000;
}

void ScriptInterpreterTest::nestingDepth() {
    QFETCH(int, depth);
    LinkFixture f;
    Connected = true;
    f.port.setResponder(LinkFixture::Answering());
    RecordingSink sink;
    PlainScriptLines lines(NestedRepeats(depth));
    script::RunScript(lines);

    const int refused = std::max(0, depth - script::MaxRepeatNesting);
    QByteArrayList expected;
    for (int k = 0; k < std::min(depth, script::MaxRepeatNesting); ++k) {
        expected << "K ** Repeating 1 from 1 for Label \"L" + QByteArray::number(k) + '"';
    }
    for (int k = 0; k < refused; ++k) {
        expected << "R ** Repeat nested deeper than 1000 levels (*1,L" +
                        QByteArray::number(script::MaxRepeatNesting + k) + ')';
    }
    expected += Sent("45", "");
    QCOMPARE(WithoutTimeLine(sink.lettered()), expected);
    QCOMPARE(f.port.requests().size(), 1);
}

// Lines that are not sent, each with a red line, while the run goes on.
void ScriptInterpreterTest::refusedLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("unencodableAt");  // a character without a Windows-1251 byte; -1: none
    QTest::addColumn<QByteArray>("logged");  // the red line; empty: the line is sent

    // The TAB beyond the first 255 bytes does not end the line: it is measured whole (cut
    // at 511, it would send 217 data bytes, the TAB among them).
    const QByteArray tabAt306 =
        "45 " + QByteArray(290, 'z') + ',' + QByteArray(12, 'x') + '\t' + QByteArray(300, 'y');
    QTest::newRow("607 with a TAB at 306")
        << tabAt306 << -1
        << ("!! Line too long (607 characters, at most 511), not sent: " + tabAt306).left(255);
    const QByteArray plain512 = "45," + QByteArray(509, 'x');
    QTest::newRow("512")
        << plain512 << -1
        << ("!! Line too long (512 characters, at most 511), not sent: " + plain512).left(255);
    QTest::newRow("long note after an early TAB")
        << "45,abc\t" + QByteArray(1000, 'n') << -1 << QByteArray();

    const QByteArray padded = "45 " + QByteArray(260, 'z') + ",a";
    for (const char byte : {'\x01', '\x03', '\x16'}) {
        const QByteArray hex = QByteArray::number(byte, 16).rightJustified(2, '0');
        const QByteArray line = padded + byte + 'b';
        QTest::newRow(("frame byte " + hex).constData())
            << line << -1
            << ("!! Data holds the byte 0x" + hex +
                ", which a frame cannot carry, not sent: " + line)
                   .left(255);
    }

    QTest::newRow("not in Windows-1251")
        << QByteArray("45,M?ller") << 4
        << QByteArray("!! Character U+00FC is not in Windows-1251, not sent: 45,M?ller");
    QTest::newRow("in an increment line")
        << QByteArray("+1;91,?0001") << 6
        << QByteArray("!! Character U+00FC is not in Windows-1251, not sent: +1;91,?0001");
    QTest::newRow("after a TAB") << QByteArray("45,ok\t?") << 6 << QByteArray();
}

void ScriptInterpreterTest::refusedLines() {
    QFETCH(QByteArray, line);
    QFETCH(int, unencodableAt);
    QFETCH(QByteArray, logged);
    LinkFixture f;
    Connected = true;
    f.port.setResponder(LinkFixture::Answering());
    RecordingSink sink;
    QList<script::Unencodable> unencodable(2);
    if (unencodableAt >= 0) {
        unencodable[0] = {unencodableAt, QStringLiteral("\u00FC")};
    }
    PlainScriptLines lines({line, "46"}, unencodable);
    script::RunScript(lines);

    const QByteArrayList log = WithoutTimeLine(sink.lettered());
    if (logged.isEmpty()) {
        QCOMPARE(f.port.requests().size(), 2);
        QCOMPARE(log.size(), 4);
    } else {
        QCOMPARE(log, QByteArrayList{"R " + logged} + Sent("46", ""));
        QCOMPARE(f.port.requests().size(), 1);
        QCOMPARE(lines.lines().front(), line);
    }
}

QTEST_GUILESS_MAIN(ScriptInterpreterTest)
#include "test_script_interpreter.moc"
