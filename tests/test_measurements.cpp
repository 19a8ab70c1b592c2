// Measurements: limits files read and checked against their scripts, and runs against the
// simulated printer (which echoes the request data) measured line by line in the log.

#include "link/LinkState.h"
#include "script/Measurements.h"
#include "script/ScriptFiles.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptLanguage.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/RecordingSink.h"
#include "support/SimLink.h"

#include <QRegularExpression>
#include <QtTest>

using script::PlainScriptLines;

namespace {

// Keeps every measurement it is handed, in order, and counts critical stops; runs() uses both to
// check that the sink saw each measurement line of the log.
class Recorded : public script::MeasurementSink {
public:
    void measured(const script::Measurement& m) override { all << m; }
    // Only counted: in the critical-failure row the failing measurement still reaches measured(),
    // because 4 log lines less 2 for the one stop leaves the 2 measurements a and b.
    void criticalStop(const script::Measurement&) override { ++stops; }
    QList<script::Measurement> all;
    int stops = 0;
};

// Opens the simulated link on construction and stores the outcome in Connected, which each test
// checks before it sends anything.
struct SimFixture : SimLink {
    SimFixture() { Connected = open(); }
};

// The measurement lines and the lines of a stop: what a run logs besides requests,
// responses and the closing time line.
QByteArrayList MeasurementLines(const QByteArrayList& log) {
    // Keeps only what is neither request nor response, so a run's measurement lines and stop lines
    // can be compared without the traffic around them.
    QByteArrayList out;
    for (const QByteArray& line : log) {
        // A response line may carry any colour letter, so its first two characters are skipped
        // before looking for "<- ["; for example "G volt = 5.02 V ..." is kept and "K Script
        // execution time ..." is dropped.
        if (!line.startsWith("B -> ") && !line.mid(2).startsWith("<- [") &&
            !line.startsWith("K Script execution time ") && !line.startsWith("K ** Repeating")) {
            out << line;
        }
    }
    return out;
}

// `expected` with each '%' standing for a number.
bool Matches(const QByteArray& line, const QByteArray& expected) {
    // Each piece between '%' signs is escaped literally and the pieces are joined with \d+, so "G
    // fast = % ms ..." matches "G fast = 312 ms ..." but not a line whose time is missing or not
    // digits.
    QStringList parts;
    for (const QByteArray& part : expected.split('%')) {
        parts << QRegularExpression::escape(QString::fromLatin1(part));
    }
    // Anchored at both ends, so a line with extra text before or after the expected text does not
    // match.
    return QRegularExpression(QLatin1Char('^') + parts.join(QStringLiteral("\\d+")) +
                              QLatin1Char('$'))
        .match(QString::fromLatin1(line))
        .hasMatch();
}

}  // namespace

// Each `_data` slot fills the rows that the slot of the same name runs once per row.
class MeasurementsTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void fitsScript_data();
    void fitsScript();
    void limitsPath();
    void runs_data();
    void runs();
    void selectionRunCountsFromItsFirstLine();
    void examplesLogAsBeforeWithMeasurementsBetween_data();
    void examplesLogAsBeforeWithMeasurementsBetween();
};

// A limits line read into its limit, or the error it gets (with its line of the file).
void MeasurementsTest::parse_data() {
    QTest::addColumn<QByteArray>("text");
    // parse() only checks that the reported problem starts with this text, so rows give just the
    // start of each message.
    QTest::addColumn<QByteArray>("problem");  // "LINE: text start"; empty: read

    // CRLF endings, a comment and a blank line still give exactly one limit.
    QTest::newRow("text") << QByteArray("# comment\r\n\r\n3:90 fw field 1 = \"1.0 b\"\r\n")
                          << QByteArray();
    QTest::newRow("regex with backslashes")
        << QByteArray("3:90 fw field 2 ~ ^\\d{4}$ sep ;") << QByteArray();
    QTest::newRow("range with margin, unit, critical")
        << QByteArray("5:45 volt field 1 in -4.5..5.5 margin 0.1 unit V critical") << QByteArray();
    QTest::newRow("time") << QByteArray("5:45 reply time <= 500 ms") << QByteArray();
    QTest::newRow("readback") << QByteArray("7:92 serial field 1 readback 6") << QByteArray();
    QTest::newRow("bad regular expression")
        << QByteArray("\n3:90 fw field 1 ~ (unclosed") << QByteArray("2: bad regular expression");
    QTest::newRow("low above high")
        << QByteArray("3:90 v field 1 in 5..4") << QByteArray("1: the range's low 5 is above");
    QTest::newRow("margin covers the range")
        << QByteArray("3:90 v field 1 in 4..5 margin 0.6") << QByteArray("1: the margin 0.6");
    QTest::newRow("unknown field kind")
        << QByteArray("3:90 v status 1 = x") << QByteArray("1: unknown field kind \"status\"");
    QTest::newRow("unknown check")
        << QByteArray("3:90 v field 1 > 4") << QByteArray("1: unknown check \">\"");
    // The script line number alone, with no ":command" after it.
    QTest::newRow("no command") << QByteArray("3 v field 1 = x")
                                << QByteArray("1: expected the script line and its command");
    QTest::newRow("command out of range")
        << QByteArray("3:300 v field 1 = x") << QByteArray("1: command 300 is not");
    QTest::newRow("field 0") << QByteArray("3:90 v field 0 = x")
                             << QByteArray("1: expected a field number");
    QTest::newRow("not a number") << QByteArray("3:90 v field 1 in a..5")
                                  << QByteArray("1: expected a range");
    QTest::newRow("unclosed quote")
        << QByteArray("3:90 v field 1 = \"x") << QByteArray("1: a quoted text is not closed");
    QTest::newRow("unknown option")
        << QByteArray("3:90 v field 1 = x loud") << QByteArray("1: unknown word \"loud\"");
    // A margin belongs to ranges only; after a text check it is read as an unknown word.
    QTest::newRow("margin on a text") << QByteArray("3:90 v field 1 = x margin 1")
                                      << QByteArray("1: unknown word \"margin\" here");
}

void MeasurementsTest::parse() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, problem);
    // In every row the file has one limit line, so that line either gives its limit or gives one
    // problem and no limit.
    const script::LimitsFile file = script::ParseLimits(text);
    if (problem.isEmpty()) {
        QCOMPARE(file.problems.size(), 0);
        QCOMPARE(file.limits.size(), 1);
    } else {
        QCOMPARE(file.limits.size(), 0);
        QCOMPARE(file.problems.size(), 1);
        // Formatted as "LINE: text" so that it can be compared with the prefix in the row.
        const QByteArray got =
            QByteArray::number(file.problems[0].fileLine) + ": " + file.problems[0].text;
        QVERIFY2(got.startsWith(problem), got.constData());
    }
}

// A limits file that no longer fits its script is found before anything is sent.
void MeasurementsTest::fitsScript_data() {
    // Each row is checked against the fixed six-line script in fitsScript(); the expected problems
    // are the complete list, in order.
    QTest::addColumn<QByteArray>("limits");
    QTest::addColumn<QByteArrayList>("problems");

    // The script: 1 "@demo", 2 "$", 3 "45,a", 4 "+1;91,SN01", 5 "92,SN01", 6 "4S,typo".
    QTest::newRow("fits") << QByteArray(
                                 "2:61 c time <= 9\n3:45 a field 1 = a\n"
                                 "5:92 s field 1 readback 4\n")
                          << QByteArrayList();
    QTest::newRow("a line moved by an edit")
        << QByteArray("3:45 a field 1 = a\n4:92 s field 1 = x\n")
        << QByteArrayList{"Limits line 2: script line 4 sends command 91, not 92"};
    // Each of the three limit lines fails on its own ground, and every one is reported rather than
    // only the first.
    QTest::newRow("a description, a comment, past the end")
        << QByteArray("1:45 a field 1 = a\n6:45 b field 1 = a\n9:45 c field 1 = a\n")
        << QByteArrayList{"Limits line 1: script line 1 is no command: @demo",
                          "Limits line 2: script line 6 is no command: 4S,typo",
                          "Limits line 3: script line 9 is past the end of the script (6 lines)"};
    QTest::newRow("readback of a later line")
        << QByteArray("4:91 s field 1 readback 5\n")
        << QByteArrayList{
               "Limits line 1: the read-back line 5 is no command line before script "
               "line 4"};
    QTest::newRow("errors of reading and fitting in file order")
        << QByteArray("4:91 s field 1 = x\n5:92 s field 1 ~ (\n2:62 c time <= 9\n")
        << QByteArrayList{
               "Limits line 2: bad regular expression \"(\": missing closing "
               "parenthesis at offset 1",
               "Limits line 3: script line 2 sends command 61, not 62"};
}

void MeasurementsTest::fitsScript() {
    QFETCH(QByteArray, limits);
    QFETCH(QByteArrayList, problems);
    const PlainScriptLines lines({"@demo", "$", "45,a", "+1;91,SN01", "92,SN01", "4S,typo"});
    QByteArrayList got;
    // CheckLimits reports the parse problems it is handed along with its own, and
    // LimitsProblemText puts "Limits line N: " before each.
    for (const script::LimitsProblem& p : script::CheckLimits(script::ParseLimits(limits), lines)) {
        got << script::LimitsProblemText(p);
    }
    QCOMPARE(got, problems);
}

// The extension is replaced whatever its case, and the rest of the name keeps its own case.
void MeasurementsTest::limitsPath() {
    QCOMPARE(script::LimitsPathFor(QStringLiteral("/a/b/line.inp")),
             QStringLiteral("/a/b/line.limits"));
    QCOMPARE(script::LimitsPathFor(QStringLiteral("LINE.INP")), QStringLiteral("LINE.limits"));
    // The standard-input path yields an empty string.
    QCOMPARE(script::LimitsPathFor(QStringLiteral("/dev/stdin")), QString());
}

// Runs against the simulated printer: the measurement lines after the response lines, in
// their colours, and what the sink was given.
void MeasurementsTest::runs_data() {
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QByteArray>("limits");
    // An empty string leaves the simulator as it is; "late:300" delays each answer by 300 ms.
    QTest::addColumn<QString>("sim");  // "late:MS" or "no-answer"
    QTest::addColumn<QByteArrayList>("lines");
    // How many requests the simulator received during the run.
    QTest::addColumn<int>("requests");

    // The unit comes after the value, and the range is shown as it was written in the limit.
    QTest::newRow("pass") << QByteArrayList{"45,5.02,OK"}
                          << QByteArray("1:45 volt field 1 in 4.50..5.50 unit V") << QString()
                          << QByteArrayList{"G volt = 5.02 V  [4.50..5.50]  PASS"} << 1;
    QTest::newRow("fail") << QByteArrayList{"45,6.10"}
                          << QByteArray("1:45 volt field 1 in 4.50..5.50 unit V") << QString()
                          << QByteArrayList{"R volt = 6.10 V  [4.50..5.50]  FAIL"} << 1;
    // With margin 0.1 the band 4.5..4.6 counts as marginal; 4.55 lies inside it and is MARGINAL,
    // while 4.6 is the band's inner end and passes.
    QTest::newRow("marginal, and the band's inner end passes")
        << QByteArrayList{"45,4.55", "45,4.6"}
        << QByteArray(
               "1:45 v field 1 in 4.5..5.5 margin 0.1\n2:45 w field 1 in 4.5..5.5 margin "
               "0.1\n")
        << QString()
        << QByteArrayList{"P v = 4.55  [4.5..5.5]  MARGINAL", "G w = 4.6  [4.5..5.5]  PASS"} << 2;
    // Two limits on one script line; "sep ;" splits the echoed "FW 2.1;1234" into fields, and 1234
    // fails ^12\d$ because that pattern allows only three digits.
    QTest::newRow("text and regex, a miss")
        << QByteArrayList{"90,FW 2.1;1234"}
        << QByteArray("1:90 fw field 1 = \"FW 2.1\" sep ;\n1:90 build field 2 ~ ^12\\d$ sep ;\n")
        << QString()
        << QByteArrayList{"G fw = FW 2.1  [= FW 2.1]  PASS",
                          "R build = 1234  [~ ^12\\d$]  FAIL (no match)"}
        << 1;
    // The echoed answer "a,b" has no field 3, so that limit shows "-" and NOT MEASURED; field 2
    // "b" is present but is not a number.
    QTest::newRow("missing field, not a number")
        << QByteArrayList{"45,a,b"}
        << QByteArray("1:45 third field 3 = x\n1:45 num field 2 in 0..1\n") << QString()
        << QByteArrayList{"R third = -  [= x]  NOT MEASURED (no field 3)",
                          "R num = b  [0..1]  FAIL (not a number)"}
        << 1;
    // With answers 300 ms late, the 2000 ms limit passes and the 100 ms limit fails; the times
    // vary, so '%' takes their place, and a time limit shows its range from 0.
    QTest::newRow("time within and exceeded")
        << QByteArrayList{"45,x", "45,y"}
        << QByteArray("1:45 fast time <= 2000\n2:45 slow time <= 100\n") << "late:300"
        << QByteArrayList{"G fast = % ms  [0..2000]  PASS", "R slow = % ms  [0..100]  FAIL"} << 2;
    // The simulator counts two requests for the single script line, and the limit is reported as
    // not measured.
    QTest::newRow("no answer") << QByteArrayList{"45,x"} << QByteArray("1:45 a field 1 = x")
                               << "no-answer"
                               << QByteArrayList{"R a = -  [= x]  NOT MEASURED (no answer)"} << 2;
    QTest::newRow("read-back of an incremented number, every pass")
        << QByteArrayList{"*3,A", "+1;91,SN0100", "+1;92,SN0100", "+2;93,SN0100", ":A"}
        << QByteArray("3:92 same field 1 readback 2\n4:93 other field 1 readback 2\n") << QString()
        << QByteArrayList{"G same = SN0100  [= SN0100, line 2]  PASS",
                          "G other = SN0100  [= SN0100, line 2]  PASS",
                          "G same = SN0101  [= SN0101, line 2]  PASS",
                          "R other = SN0102  [= SN0101, line 2]  FAIL",
                          "G same = SN0102  [= SN0102, line 2]  PASS",
                          "R other = SN0104  [= SN0102, line 2]  FAIL"}
        << 9;
    QTest::newRow("a critical failure stops the run")
        << QByteArrayList{"45,1", "45,9", "45,2"}
        << QByteArray(
               "1:45 a field 1 in 0..5 critical\n2:45 b field 1 in 0..5 critical\n"
               "3:45 c field 1 in 0..5\n")
        << QString()
        << QByteArrayList{"G a = 1  [0..5]  PASS", "R b = 9  [0..5]  FAIL",
                          "R ** Critical limit b failed on line 2, the run stops",
                          "R Script cancelled !!!"}
        << 2;
    QTest::newRow("inside a repeat block, each pass its own")
        << QByteArrayList{"*2,A", "45,3", ":A", "45,7"}
        << QByteArray("2:45 in field 1 in 0..5\n4:45 after field 1 in 0..5\n") << QString()
        << QByteArrayList{"G in = 3  [0..5]  PASS", "G in = 3  [0..5]  PASS",
                          "R after = 7  [0..5]  FAIL"}
        << 3;
}

void MeasurementsTest::runs() {
    QFETCH(QByteArrayList, script);
    QFETCH(QByteArray, limits);
    QFETCH(QString, sim);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, requests);

    // The fixture has to outlive the run, because the run talks through the link it opened.
    SimFixture f;
    QVERIFY(Connected);
    if (sim.startsWith(QLatin1String("late:"))) {
        f.sim.setAnswerDelay(sim.mid(5).toInt());
    } else if (sim == QLatin1String("no-answer")) {
        f.sim.setFault(fpsim::Fault::NoAnswer);
    }
    // These checks make sure each row's limits read cleanly and fit the script, so any later
    // mismatch belongs to the run itself.
    const script::LimitsFile file = script::ParseLimits(limits);
    QCOMPARE(file.problems.size(), 0);
    PlainScriptLines run(script);
    QCOMPARE(script::CheckLimits(file, run).size(), 0);

    // lettered() below yields the run's log lines, each led by its colour letter.
    RecordingSink log;
    Recorded sink;
    {
        // The block limits the measurer's life to the one run; the 0 is the offset added to script
        // line numbers, as the selection test shows with 2.
        script::Measurer measurer(file.limits, 0, &sink);
        script::RunScript(run);
    }
    const QByteArrayList got = MeasurementLines(log.lettered());
    // Comparing the counts first reports a missing or extra line before any line's content.
    QCOMPARE(got.size(), lines.size());
    for (int k = 0; k < got.size(); ++k) {
        QVERIFY2(Matches(got[k], lines[k]), (got[k] + " is not " + lines[k]).constData());
    }
    QCOMPARE(f.sim.requestCount(), requests);
    // Every measurement line went to the sink first, with its pass number.
    QCOMPARE(sink.all.size(), lines.size() - sink.stops * 2);
    QHash<QByteArray, int> passes;
    for (const script::Measurement& m : sink.all) {
        // Pass numbers are counted per limit name from 1; in the read-back row "same" receives
        // passes 1, 2 and 3.
        QCOMPARE(m.pass, ++passes[m.name]);
    }
    // Even after the critical stop, which logs the cancellation, no cancel request is left set.
    QVERIFY(!CancelRequested);
}

// A selection run measures the script's own lines: its first line is counted from the
// selection's place in the script.
void MeasurementsTest::selectionRunCountsFromItsFirstLine() {
    SimFixture f;
    QVERIFY(Connected);
    const script::LimitsFile file = script::ParseLimits("3:46 b field 1 = two\n");
    RecordingSink log;
    PlainScriptLines selection({"46,two"});
    {
        script::Measurer measurer(file.limits, 2);
        script::RunScript(selection);
    }
    QCOMPARE(MeasurementLines(log.lettered()), (QByteArrayList{"G b = two  [= two]  PASS"}));
}

// Every example script logs as it always has; with a limit on each command the log is the
// same with one measurement line after each response line.
void MeasurementsTest::examplesLogAsBeforeWithMeasurementsBetween_data() {
    QTest::addColumn<QString>("file");
    // The scripts are read from ../examples beside the tests.
    for (const char* name :
         {"tour.inp", "serial-numbers.inp", "clock.inp", "red-lines.inp", "measure.inp"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void MeasurementsTest::examplesLogAsBeforeWithMeasurementsBetween() {
    QFETCH(QString, file);
    QFile source(QFINDTESTDATA("../examples/" + file));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // Split into lines as the interpreter would see them.
    const QList<QByteArray> script = script::SplitScriptLines(source.readAll());
    // A limit on every command line that passes whatever the answer.
    QByteArray limits;
    const PlainScriptLines all(script);
    for (int k = 0; k < script.size(); ++k) {
        const QByteArray effective = script::EffectiveLine(script[k]);
        const script::CommandLine command = script::ParseCommandLine(effective);
        // Clock lines "$" get command 61, as the fitting check expects; repeat lines starting with
        // '*' get no limit even when they parse as commands.
        const bool clock = effective.startsWith('$');
        if (clock || (command.valid && !effective.startsWith('*'))) {
            // Each limit is named "t" plus its line number and allows 60000 ms, so every answered
            // command passes and logs a "G t..." line.
            limits += QByteArray::number(k + 1) + ':' +
                      QByteArray::number(clock ? 61 : command.command) + " t" +
                      QByteArray::number(k + 1) + " time <= 60000\n";
        }
    }
    const script::LimitsFile parsed = script::ParseLimits(limits);
    // The generated limits must fit the script, or the comparison below would compare two runs of
    // different shape.
    QCOMPARE(script::CheckLimits(parsed, all).size(), 0);

    // Each run gets a fresh simulator with the same setting, so the two logs can differ only by
    // the measurement lines.
    auto runOnce = [&](bool measured) {
        SimFixture f;
        f.sim.setErrorCommand(48);
        RecordingSink log;
        PlainScriptLines lines(script);
        {
            // The measurer exists only in the measured run and is destroyed before that run's log
            // is read.
            std::unique_ptr<script::Measurer> measurer;
            if (measured) {
                measurer = std::make_unique<script::Measurer>(parsed.limits);
            }
            script::RunScript(lines);
        }
        // The clock line shows the time of day, and the time line the run's length.
        QByteArrayList out;
        for (QByteArray line : log.lettered()) {
            // Both lines carry values that change from run to run, so only their first 12
            // characters are kept for comparison.
            if (line.startsWith("K $$ ") || line.startsWith("K Script execution time")) {
                line = line.left(12);
            }
            out << line;
        }
        return out;
    };
    const QByteArrayList plain = runOnce(false);
    const QByteArrayList measured = runOnce(true);
    QByteArrayList without;
    int measurements = 0;
    for (int k = 0; k < measured.size(); ++k) {
        // A "G t" line directly after a response line is a measurement; it is counted and dropped,
        // and everything else must equal the plain run line for line.
        if (k > 0 && measured[k - 1].mid(2).startsWith("<- [") && measured[k].startsWith("G t")) {
            ++measurements;
            continue;
        }
        without << measured[k];
    }
    QCOMPARE(without, plain);
    // One measurement per response shows that every answered command got its limit measured.
    const auto responses = std::count_if(plain.begin(), plain.end(), [](const QByteArray& line) {
        return line.mid(2).startsWith("<- [");
    });
    // Without a response, zero measurements would match trivially.
    QVERIFY(responses > 0);
    QCOMPARE(measurements, static_cast<int>(responses));
}

QTEST_GUILESS_MAIN(MeasurementsTest)
#include "test_measurements.moc"
