// tarvik-run's command line: every option and its value forms read into the options the
// run reads, the unit identity's options that go together, and what a wrong command line
// is told.

#include <QMap>
#include <QtTest>

#include "runner/RunOptions.h"
#include "toolkit/Cp1251.h"

class TestRunOptions : public QObject {
    Q_OBJECT

private slots:
    // One valid row gives each value shape at once: a value in the next argument (--port /dev/x),
    // one after "=" (--baud=115200), a bare switch (--no-pause) and the script as the one
    // positional argument. Each invalid row breaks a single rule and keeps the rest well-formed.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::newRow("all options")
            << QStringList{"--port",  "/dev/x", "--baud=115200", "--color=never", "--no-pause",
                           "--retry", "2",      "--report",      "r.xml",         "--trace=t",
                           "s.inp"}
            << true;
        QTest::newRow("no script") << QStringList{"--no-pause"} << false;
        QTest::newRow("two scripts") << QStringList{"a.inp", "b.inp"} << false;
        QTest::newRow("speed not in the list") << QStringList{"--baud", "1000", "s.inp"} << false;
        QTest::newRow("negative retry") << QStringList{"--retry=-1", "s.inp"} << false;
        QTest::newRow("unknown colour") << QStringList{"--color=sometimes", "s.inp"} << false;
        // --report is the last argument, so nothing follows it to take as its value; the script
        // before it does not count.
        QTest::newRow("missing value") << QStringList{"s.inp", "--report"} << false;
        QTest::newRow("unknown option") << QStringList{"--fast", "s.inp"} << false;
    }

    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        runner::RunOptions options;
        QString error;
        // The return value and the error text are checked together: a failed parse must leave a
        // message, and a good one must leave the error empty.
        QCOMPARE(runner::ParseRunOptions(arguments, &options, &error), valid);
        QCOMPARE(error.isEmpty(), valid);
        // Only the "all options" row is valid, so the field checks are fixed to its values.
        if (valid) {
            QCOMPARE(options.port, QStringLiteral("/dev/x"));
            QCOMPARE(options.baud, 115200);
            QCOMPARE(options.colour, runner::ColourMode::Never);
            QVERIFY(!options.pause);
            QCOMPARE(options.retries, 2);
            QCOMPARE(options.reportPath, QStringLiteral("r.xml"));
            QCOMPARE(options.tracePath, QStringLiteral("t"));
            QCOMPARE(options.scriptPath, QStringLiteral("s.inp"));
        }
    }

    // The unit identity: given, or read from the printer with a field or a pattern, never
    // both.
    void identityOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        // These rows end with the script and are judged only on whether the parse succeeds.
        QTest::newRow("given") << QStringList{"--unit-id", "FS1", "s.inp"} << true;
        QTest::newRow("command and field")
            << QStringList{"--unit-id-command", "90,S", "--unit-id-field=2", "s.inp"} << true;
        QTest::newRow("command and match")
            << QStringList{"--unit-id-command=90", "--unit-id-match", "(FS\\d+)", "s.inp"} << true;
        QTest::newRow("given and read")
            << QStringList{"--unit-id", "FS1", "--unit-id-command", "90", "s.inp"} << false;
        QTest::newRow("field without command")
            << QStringList{"--unit-id-field", "2", "s.inp"} << false;
        QTest::newRow("field and match") << QStringList{"--unit-id-command",
                                                        "90",
                                                        "--unit-id-field",
                                                        "2",
                                                        "--unit-id-match",
                                                        "(x)",
                                                        "s.inp"}
                                         << false;
        // A match pattern that has no capture group is expected to be refused; "(FS\\d+)" in the
        // row above is accepted.
        QTest::newRow("match without a group")
            << QStringList{"--unit-id-command", "90", "--unit-id-match", "FS\\d+", "s.inp"}
            << false;
        // The parse is expected to refuse command 20 while it accepts 90.
        QTest::newRow("command out of range")
            << QStringList{"--unit-id-command", "20", "s.inp"} << false;
        // Field 0 is refused while field 2 passes with the same command, so field numbers start at
        // 1.
        QTest::newRow("field 0") << QStringList{"--unit-id-command", "90", "--unit-id-field", "0",
                                                "s.inp"}
                                 << false;
        // --keep-script is a plain switch; with it and a script alone the line is valid.
        QTest::newRow("keep script") << QStringList{"--keep-script", "s.inp"} << true;
    }

    // Only validity and an empty or non-empty error are checked; the fields read here are covered
    // in optionValueForms.
    void identityOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        runner::RunOptions options;
        QString error;
        QCOMPARE(runner::ParseRunOptions(arguments, &options, &error), valid);
        QCOMPARE(error.isEmpty(), valid);
    }

    // Every option that takes a value takes it as "--opt VALUE" and as "--opt=VALUE" (a
    // value may start with "--"), and lands where the run reads it.
    void optionValueForms_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        // Some options need company: --dump needs --out and --out needs --dump, while
        // audit-journal and history stand without a script.
        QTest::addColumn<QStringList>("others");  // what makes the command line whole
        QTest::addColumn<QString>("stored");      // the value as the run reads it
        const QStringList script{"s.inp"};
        const QStringList unitCommand{"--unit-id-command", "90", "s.inp"};
        const QStringList dump{"--dump", "code", "--out", "f.rom"};
        // Each row is named after its option, so every option gets one row; the weeks row below is
        // added by hand to take its own name.
        auto row = [](const char* option, const char* value, const QStringList& others,
                      const char* stored) {
            QTest::newRow(option) << QString::fromLatin1(option) << QString::fromUtf8(value)
                                  << others << QString::fromUtf8(stored);
        };
        row("port", "/dev/ttyS9", script, "/dev/ttyS9");
        row("baud", "57600", script, "57600");
        row("color", "always", script, "always");
        row("colour", "never", script, "never");
        row("retry", "3", script, "3");
        // The mask is read back with QString::number(alarmMask, 16), so "0x00ff" coming back as
        // "ff" shows the "0x" prefix and leading zeros are accepted.
        row("alarm-mask", "0x00ff", script, "ff");
        row("limits", "x.limits", script, "x.limits");
        row("report", "r.xml", script, "r.xml");
        row("summary-json", "s.json", script, "s.json");
        row("log", "run.log", script, "run.log");
        row("trace", "t.trace", script, "t.trace");
        // A value that starts with "--" is taken as the value, not as the next option, in both
        // forms.
        row("station", "--odd name", script, "--odd name");
        // In the next row 4294968 seconds is 4294968000 ms, above 2^32; the expected 2147483 is
        // the largest whole second count whose milliseconds, 2147483000, still fit a signed 32-bit
        // int (2147483647).
        row("wait-port", "5", script, "5");
        // Weeks are "as long as it takes", not a count of milliseconds wrapping round.
        QTest::newRow("wait-port, weeks") << "wait-port"
                                          << "4294968" << script << "2147483";
        row("audit-journal", "Z1-3", {}, "Z1-3");
        row("dump", "fiscal", {"--out", "f.rom"}, "fiscal");
        row("out", "f.rom", {"--dump", "code"}, "f.rom");
        row("verify", "ref.rom", dump, "ref.rom");
        row("results", "r.sqlite", script, "r.sqlite");
        row("line-db", "postgresql:///line", script, "postgresql:///line");
        row("history", "FS 1", {}, "FS 1");
        row("format", "csv", {"--results-summary"}, "csv");
        // A non-ASCII value must reach unitId byte for byte unchanged.
        row("unit-id", "FS \xd0\x96", script, "FS \xd0\x96");
        // read prints the command number and its data with a space between them, so "90,S" is
        // expected to split at the comma into command 90 and data "S", decoded with FromCp1251.
        row("unit-id-command", "90,S", script, "90 S");
        row("unit-id-field", "2", unitCommand, "2");
        row("unit-id-match", "(FS\\d+)", unitCommand, "(FS\\d+)");
    }

    void optionValueForms() {
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(QStringList, others);
        QFETCH(QString, stored);
        // read turns the field an option fills into text; audit-journal and dump read empty unless
        // the parse also set the matching mode, and unit-id reads "(not given)" unless unitIdGiven
        // is set.
        auto read = [&](const runner::RunOptions& o) -> QString {
            const QMap<QString, QString> fields{
                {"port", o.port},
                {"baud", QString::number(o.baud)},
                {"color", o.colour == runner::ColourMode::Always ? "always" : "never"},
                {"retry", QString::number(o.retries)},
                {"alarm-mask", QString::number(o.alarmMask, 16)},
                {"limits", o.limitsPath},
                {"report", o.reportPath},
                {"summary-json", o.summaryJsonPath},
                {"log", o.logPath},
                {"trace", o.tracePath},
                {"station", o.station},
                {"wait-port", QString::number(o.waitPortSeconds)},
                {"audit-journal", o.mode == runner::RunOptions::Mode::Audit ? o.auditRange : ""},
                {"dump", o.mode == runner::RunOptions::Mode::Dump ? o.dumpMemory : ""},
                {"out", o.outPath},
                {"verify", o.verifyPath},
                {"results", o.resultsPath},
                {"line-db", o.lineDb},
                {"history", o.historyUnit},
                {"format", o.format},
                {"unit-id", o.unitIdGiven ? o.unitId : "(not given)"},
                {"unit-id-command",
                 QStringLiteral("%1 %2").arg(o.unitIdCommand).arg(FromCp1251(o.unitIdData))},
                {"unit-id-field", QString::number(o.unitIdField)},
                {"unit-id-match", o.unitIdMatch},
            };
            // "colour" reads the same field as "color"; a name missing from the map would give an
            // empty string and fail the comparison.
            return fields.value(option == QLatin1String("colour") ? "color" : option);
        };
        // Both forms are parsed into a fresh RunOptions each, so one form's result cannot carry
        // into the other.
        for (const QStringList& form :
             {QStringList{"--" + option, value}, QStringList{"--" + option + "=" + value}}) {
            runner::RunOptions options;
            QString error;
            // On failure the message shows the command line tried and the parser's own error.
            QVERIFY2(runner::ParseRunOptions(form + others, &options, &error),
                     qPrintable(form.join(' ') + ": " + error));
            QCOMPARE(read(options), stored);
        }
        // Without its value at the end of the line.
        runner::RunOptions options;
        QString error;
        // The option is put after the others, so it is the last argument and has nothing to take
        // as its value.
        QVERIFY(!runner::ParseRunOptions(others + QStringList{"--" + option}, &options, &error));
        // The error text is compared exactly, with the option written as the user typed it.
        QCOMPARE(error, "--" + option + " needs a value");
    }

    // A switch given a value is a usage error, not a value quietly dropped.
    void switchesTakeNoValue() {
        // Each of these switches is given "=1"; the script is present so that the value is the
        // only thing wrong.
        for (const char* name :
             {"no-pause", "check", "strict", "list-ports", "station-loop", "printer-verdict",
              "no-results", "results-summary", "keep-script", "help", "version"}) {
            const QString option = QStringLiteral("--") + QLatin1String(name);
            runner::RunOptions options;
            QString error;
            QVERIFY2(!runner::ParseRunOptions({option + "=1", "s.inp"}, &options, &error),
                     qPrintable(option));
            // The error must name the switch, not report an unknown option or drop the value.
            QCOMPARE(error, option + " takes no value");
        }
    }
};

// The tests build no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestRunOptions)
#include "test_run_options.moc"
