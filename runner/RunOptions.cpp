#include "runner/RunOptions.h"

#include "link/SerialPort.h"
#include "runner/Verdict.h"
#include "toolkit/Cp1251.h"

#include <QRegularExpression>

namespace runner {

RunOptions::RunOptions() : alarmMask(RunAlarmMask) {}

QString RunOptions::subjectName() const {
    switch (mode) {
        case Mode::Script:
            break;
        case Mode::Audit:
            return QStringLiteral("journal-audit");
        case Mode::Dump:
            return dumpMemory + QStringLiteral("-memory");
    }
    return scriptPath;
}

QList<QPair<QString, QString>> RunOptions::outputPaths() const {
    QList<QPair<QString, QString>> paths;
    for (const auto& [option, path] : {qMakePair(QStringLiteral("--report"), reportPath),
                                       qMakePair(QStringLiteral("--summary-json"), summaryJsonPath),
                                       qMakePair(QStringLiteral("--log"), logPath),
                                       qMakePair(QStringLiteral("--out"), outPath)}) {
        if (!path.isEmpty()) {
            paths.append({option, path});
        }
    }
    return paths;
}

QString HelpText() {
    return QStringLiteral(
               "Usage: tarvik-run [options] SCRIPT.inp\n"
               "       tarvik-run --check [--strict] SCRIPT.inp\n"
               "       tarvik-run [options] --audit-journal RANGE [--printer-verdict]\n"
               "       tarvik-run [options] --dump code|fiscal --out FILE [--verify REF]\n"
               "       tarvik-run --list-ports\n"
               "       tarvik-run --history UNIT | --results-summary [--format text|csv|json]\n"
               "\n"
               "Runs a script against the printer without the window, with the same "
               "interpreter\n"
               "and the same frame exchange. Every results-log line goes to standard output "
               "as it\n"
               "is made; control characters in a printer's answer (CR and LF included) are "
               "shown\n"
               "as \\xNN. Before the port is opened, the whole script is checked with the\n"
               "interpreter's rules: when a line cannot run, each such line is listed and "
               "nothing\n"
               "is sent. At the start the port, speed, script (with its SHA-256) and version "
               "are\n"
               "printed to standard error, at the end one summary line.\n"
               "\n"
               "Options:\n"
               "  --port DEVICE     serial port (default: the port saved by the window)\n"
               "  --baud N          line speed: 1200, 2400, 4800, 9600, 19200, 38400, 57600 "
               "or\n"
               "                    115200 (default: the speed saved by the window)\n"
               "  --color=WHEN      colour the log lines: auto (when standard output is a\n"
               "                    terminal), always or never (default: auto)\n"
               "  --no-pause        go on at once after an operator message instead of "
               "waiting\n"
               "                    for Enter (a closed standard input never waits either)\n"
               "  --retry N         answer Yes to the retry question after a lost or garbled\n"
               "                    answer up to N times per command line (default: 0; a script\n"
               "                    only)\n"
               "  --alarm-mask HEX  error flags that fail a command (default: %1: no answer,\n"
               "                    garbled answer, Syntax error, Invalid command, Command "
               "not\n"
               "                    permitted, and Common error, which logs the answer in "
               "red);\n"
               "                    a failed exchange fails a command whatever the mask\n"
               "  --check           only check the script (no port needed)\n"
               "  --strict          a warning of the check (a line that looks like a command\n"
               "                    but runs as a comment) fails the check\n"
               "  --limits FILE     check the printer's answers against the limits in FILE\n"
               "                    (default: NAME.limits beside NAME.inp, when there is "
               "one);\n"
               "                    a measurement that fails or is not measured fails the "
               "run\n"
               "  --report FILE     write a JUnit XML report: one test case per command sent\n"
               "  --summary-json FILE  write the summary as one JSON object\n"
               "  --log FILE        write the log lines to FILE as well (UTF-8, CR LF)\n"
               "  --trace FILE      append every frame sent and every byte received to FILE,\n"
               "                    in the simulated printer's trace format\n"
               "  --station NAME    the station's name, carried by the reports\n"
               "  --list-ports      list the serial ports with their stable names and "
               "USB\n"
               "                    descriptions, and stop\n"
               "  --wait-port SECONDS  wait up to SECONDS for the port to appear and the\n"
               "                    printer to answer the readiness command (74)\n"
               "  --station-loop    run the script on every printer connected in turn: wait "
               "for\n"
               "                    the port, run, write the report, summary and log under "
               "names\n"
               "                    that carry a count, the unit and the time (never a name "
               "used\n"
               "                    before), and again for every time the port appears, "
               "until\n"
               "                    SIGINT or SIGTERM; a printer that came and went during "
               "another's\n"
               "                    run is named as missed, with a report of its own\n"
               "  --audit-journal RANGE  instead of a script, audit the journal: for every\n"
               "                    Z-report of RANGE (all, Zn or Zn-m) read its journal "
               "text,\n"
               "                    compute its SHA-1 and compare it with the digest the "
               "printer\n"
               "                    stored; one line per Z-report (matches, differs, no "
               "data,\n"
               "                    read failed), one test case \"Z<n>\" in the report, "
               "the list\n"
               "                    \"zreports\" in the JSON summary\n"
               "  --printer-verdict with --audit-journal: also show the printer's own "
               "verdict\n"
               "  --dump code|fiscal  instead of a script, read the code or fiscal memory "
               "as the\n"
               "                    window does, write the image to --out FILE (the bytes "
               "the\n"
               "                    window saves) and print its length, SHA-256 and "
               "CRC-32\n"
               "  --out FILE        with --dump: the image file\n"
               "  --verify REF      with --dump: compare the image with the reference "
               "image REF\n"
               "  --results FILE    the station's results database (SQLite), where every run "
               "is\n"
               "                    recorded as it happens (default: "
               "$XDG_DATA_HOME/tarvik/results.sqlite,\n"
               "                    that is ~/.local/share/tarvik/results.sqlite)\n"
               "  --no-results      record nothing at the station\n"
               "  --line-db URI     the line's PostgreSQL database "
               "(postgresql://user@host:5432/line,\n"
               "                    postgresql:///line?host=/run/dir&port=5433&user=u): every "
               "finished\n"
               "                    run is sent there after it is recorded at the station "
               "(runs wait\n"
               "                    while it cannot be reached), and each number of an "
               "increment line\n"
               "                    is claimed there before it is sent: a number any station "
               "has given\n"
               "                    is not sent again (the line is red, the run fails)\n"
               "  --history UNIT    list the runs of the unit UNIT, newest first, and stop\n"
               "  --results-summary print per station and day the units tested, passed and\n"
               "                    failed, the first-pass yield and the command lines that "
               "failed\n"
               "                    most, and stop (both read --line-db when given, else the "
               "station's)\n"
               "  --format FORMAT   text, csv or json, for --history and --results-summary\n"
               "  --unit-id TEXT    the unit (printer) the run is made on, as typed or "
               "scanned;\n"
               "                    carried by the report, the summary, the summary line and "
               "the\n"
               "                    station loop's file names\n"
               "  --unit-id-command CMD[,DATA]  read the unit identity from the printer: "
               "send\n"
               "                    command CMD (with DATA) before anything else and take "
               "its\n"
               "                    answer's data, or one part of it:\n"
               "  --unit-id-field N with --unit-id-command: the N-th field of the answer, "
               "counted\n"
               "                    from 1 after splitting it on ','\n"
               "  --unit-id-match REGEX  with --unit-id-command: the first group of REGEX "
               "in the\n"
               "                    answer\n"
               "  --keep-script     do not write the numbers back into the script file (a "
               "script\n"
               "                    under version control, a dry run); said on standard "
               "error\n"
               "  --help            show this text\n"
               "  --version         show the version\n"
               "\n"
               "Numbers. A script's increment lines give each printer its own numbers: "
               "the\n"
               "runner writes every incremented line back into the script file (keeping "
               "every\n"
               "other byte) before the command that uses the number is sent, atomically and\n"
               "durably, so the next run, the next printer and a station started again after "
               "a\n"
               "crash go on from the next number. A crash in the middle of a repeat block "
               "may\n"
               "skip numbers written ahead; none is ever given twice. While it keeps "
               "numbers the\n"
               "runner holds a lock (flock) on the script file: a second tarvik-run on the "
               "same\n"
               "file is refused at start (exit 64). --check and --keep-script never write "
               "the file.\n"
               "\n"
               "Every output file is checked before the port is opened. The saved settings "
               "are\n"
               "only read, never written, so several runs on several ports can go side by "
               "side.\n"
               "\n"
               "Exit status (when several apply, the highest):\n"
               "  0   every command passed (with --check: the script can run)\n"
               "  1   a command failed: its answer was logged in red, or its error flags met\n"
               "      the alarm mask, or a measurement failed or was not measured (a critical\n"
               "      limit that fails stops the run there)\n"
               "  2   the port could not be opened or was lost, or the printer stopped "
               "answering\n"
               "  3   the script file cannot be read, or has a line that cannot run (with\n"
               "      --strict: or a warning), or its limits file cannot be read or does not\n"
               "      fit it; nothing was sent\n"
               "  4   stopped by SIGINT or SIGTERM (the report and the log are still "
               "written;\n"
               "      a second signal ends the program at once)\n"
               "  5   the unit identity is blank, or could not be read from the printer "
               "(nothing\n"
               "      was sent but the identity command)\n"
               "  6   the script has increment lines and the line database (--line-db) cannot "
               "be\n"
               "      reached to claim their numbers; nothing was sent\n"
               "  64  the command line is wrong, an output file (or the results database) "
               "cannot be\n"
               "      written (also at the end of the run: each such file is named with the\n"
               "      reason), or the numbers\n"
               "      cannot be kept in the script file (in use by another runner, no space, "
               "no\n"
               "      rights)\n"
               "With --station-loop: the highest status of the printers' runs; a signal "
               "between\n"
               "printers ends the loop without adding to it.\n"
               "With --audit-journal: 0 every Z-report matches, 1 one differs or has no "
               "data, 2 one\n"
               "could not be read (or the printer did not answer).\n"
               "With --dump: 0 the image was read whole (and equals the reference), 1 it "
               "differs\n"
               "from the reference, 2 the printer could not be read (the image is partial "
               "or\n"
               "empty; what was read is still written).\n")
        .arg(QStringLiteral("%1").arg(RunAlarmMask, 8, 16, QLatin1Char('0')).toUpper());
}

namespace {

bool ReadInt(const QString& text, int* value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok) {
        *value = v;
    }
    return ok;
}

}  // namespace

bool ParseRunOptions(const QStringList& arguments, RunOptions* options, QString* error) {
    *options = RunOptions();
    QStringList positional;
    // Each option that takes a value accepts "--opt VALUE" and "--opt=VALUE".
    for (int k = 0; k < arguments.size(); ++k) {
        QString arg = arguments.at(k);
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            if (arg == QLatin1String("--")) {
                positional += arguments.mid(k + 1);
                break;
            }
            positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool hasValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (k + 1 >= arguments.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(name);
                return false;
            }
            value = arguments.at(++k);
            return true;
        };
        auto noValue = [&]() -> bool {
            if (hasValue) {
                *error = QStringLiteral("--%1 takes no value").arg(name);
                return false;
            }
            return true;
        };
        if (name == QLatin1String("help")) {
            if (!noValue()) {
                return false;
            }
            options->help = true;
        } else if (name == QLatin1String("version")) {
            if (!noValue()) {
                return false;
            }
            options->version = true;
        } else if (name == QLatin1String("no-pause")) {
            if (!noValue()) {
                return false;
            }
            options->pause = false;
        } else if (name == QLatin1String("port")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = QStringLiteral("--port needs a device");
                return false;
            }
            options->port = value;
        } else if (name == QLatin1String("baud")) {
            if (!takeValue()) {
                return false;
            }
            if (!ReadInt(value, &options->baud) ||
                !SpeedItems.contains(QString::number(options->baud))) {
                *error = QStringLiteral("--baud must be one of %1").arg(SpeedItems.join(", "));
                return false;
            }
        } else if (name == QLatin1String("color") || name == QLatin1String("colour")) {
            if (!takeValue()) {
                return false;
            }
            if (value == QLatin1String("auto")) {
                options->colour = ColourMode::Auto;
            } else if (value == QLatin1String("always")) {
                options->colour = ColourMode::Always;
            } else if (value == QLatin1String("never")) {
                options->colour = ColourMode::Never;
            } else {
                *error = QStringLiteral("--color must be auto, always or never");
                return false;
            }
        } else if (name == QLatin1String("retry")) {
            if (!takeValue()) {
                return false;
            }
            if (!ReadInt(value, &options->retries) || options->retries < 0) {
                *error = QStringLiteral("--retry needs a number, 0 or more");
                return false;
            }
        } else if (name == QLatin1String("report")) {
            if (!takeValue()) {
                return false;
            }
            options->reportPath = value;
        } else if (name == QLatin1String("trace")) {
            if (!takeValue()) {
                return false;
            }
            options->tracePath = value;
        } else if (name == QLatin1String("limits")) {
            if (!takeValue()) {
                return false;
            }
            options->limitsPath = value;
        } else if (name == QLatin1String("summary-json")) {
            if (!takeValue()) {
                return false;
            }
            options->summaryJsonPath = value;
        } else if (name == QLatin1String("log")) {
            if (!takeValue()) {
                return false;
            }
            options->logPath = value;
        } else if (name == QLatin1String("station")) {
            if (!takeValue()) {
                return false;
            }
            options->station = value;
        } else if (name == QLatin1String("alarm-mask")) {
            if (!takeValue()) {
                return false;
            }
            QString digits = value.trimmed();
            if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
                digits = digits.mid(2);
            }
            bool ok = false;
            const qulonglong mask = digits.toULongLong(&ok, 16);
            if (!ok || digits.isEmpty() || mask > 0xFFFFFFFFull) {
                *error = QStringLiteral("--alarm-mask needs up to eight hexadecimal digits");
                return false;
            }
            options->alarmMask = static_cast<std::uint32_t>(mask);
        } else if (name == QLatin1String("wait-port")) {
            if (!takeValue()) {
                return false;
            }
            if (!ReadInt(value, &options->waitPortSeconds) || options->waitPortSeconds < 0) {
                *error = QStringLiteral("--wait-port needs a number of seconds, 0 or more");
                return false;
            }
        } else if (name == QLatin1String("audit-journal")) {
            if (!takeValue()) {
                return false;
            }
            options->auditRange = value;
            options->mode = RunOptions::Mode::Audit;
        } else if (name == QLatin1String("printer-verdict")) {
            if (!noValue()) {
                return false;
            }
            options->printerVerdict = true;
        } else if (name == QLatin1String("dump")) {
            if (!takeValue()) {
                return false;
            }
            if (value != QLatin1String("code") && value != QLatin1String("fiscal")) {
                *error = QStringLiteral("--dump must be code or fiscal");
                return false;
            }
            options->dumpMemory = value;
        } else if (name == QLatin1String("out")) {
            if (!takeValue()) {
                return false;
            }
            options->outPath = value;
        } else if (name == QLatin1String("verify")) {
            if (!takeValue()) {
                return false;
            }
            options->verifyPath = value;
        } else if (name == QLatin1String("results")) {
            if (!takeValue()) {
                return false;
            }
            options->resultsPath = value;
        } else if (name == QLatin1String("no-results")) {
            if (!noValue()) {
                return false;
            }
            options->recordResults = false;
        } else if (name == QLatin1String("line-db")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = QStringLiteral("--line-db needs a PostgreSQL URI");
                return false;
            }
            options->lineDb = value;
        } else if (name == QLatin1String("history")) {
            if (!takeValue()) {
                return false;
            }
            if (value.trimmed().isEmpty()) {
                *error = QStringLiteral("--history needs a unit identity");
                return false;
            }
            options->historyUnit = value;
        } else if (name == QLatin1String("results-summary")) {
            if (!noValue()) {
                return false;
            }
            options->resultsSummary = true;
        } else if (name == QLatin1String("format")) {
            if (!takeValue()) {
                return false;
            }
            if (value != QLatin1String("text") && value != QLatin1String("csv") &&
                value != QLatin1String("json")) {
                *error = QStringLiteral("--format must be text, csv or json");
                return false;
            }
            options->format = value;
        } else if (name == QLatin1String("keep-script")) {
            if (!noValue()) {
                return false;
            }
            options->keepScript = true;
        } else if (name == QLatin1String("unit-id")) {
            if (!takeValue()) {
                return false;
            }
            options->unitIdGiven = true;
            options->unitId = value;
        } else if (name == QLatin1String("unit-id-command")) {
            if (!takeValue()) {
                return false;
            }
            const int comma = value.indexOf(QLatin1Char(','));
            int command = 0;
            if (!ReadInt(comma < 0 ? value : value.left(comma), &command) || command < 32 ||
                command > 255) {
                *error = QStringLiteral("--unit-id-command needs a command number (32 to 255)");
                return false;
            }
            options->unitIdCommand = command;
            options->unitIdData = comma < 0 ? QByteArray() : ToCp1251(value.mid(comma + 1));
        } else if (name == QLatin1String("unit-id-field")) {
            if (!takeValue()) {
                return false;
            }
            if (!ReadInt(value, &options->unitIdField) || options->unitIdField < 1) {
                *error = QStringLiteral("--unit-id-field needs a field number, 1 or more");
                return false;
            }
        } else if (name == QLatin1String("unit-id-match")) {
            if (!takeValue()) {
                return false;
            }
            const QRegularExpression re(value);
            if (value.isEmpty() || !re.isValid() || re.captureCount() < 1) {
                *error =
                    QStringLiteral("--unit-id-match needs a regular expression with a group (...)");
                return false;
            }
            options->unitIdMatch = value;
        } else if (name == QLatin1String("check") || name == QLatin1String("strict") ||
                   name == QLatin1String("list-ports") || name == QLatin1String("station-loop")) {
            if (!noValue()) {
                return false;
            }
            bool& flag = name == QLatin1String("check")        ? options->check
                         : name == QLatin1String("strict")     ? options->strict
                         : name == QLatin1String("list-ports") ? options->listPorts
                                                               : options->stationLoop;
            flag = true;
        } else {
            *error = QStringLiteral("unknown option --%1").arg(name);
            return false;
        }
        const bool namesFile = name == QLatin1String("report") || name == QLatin1String("trace") ||
                               name == QLatin1String("summary-json") ||
                               name == QLatin1String("log") || name == QLatin1String("out") ||
                               name == QLatin1String("limits") || name == QLatin1String("verify") ||
                               name == QLatin1String("results");
        if (namesFile && value.isEmpty()) {
            *error = QStringLiteral("--%1 needs a file name").arg(name);
            return false;
        }
    }
    if (options->help || options->version || options->listPorts) {
        return true;
    }
    if (!options->recordResults && !options->resultsPath.isEmpty()) {
        *error = QStringLiteral("--results and --no-results do not go together");
        return false;
    }
    if (!options->historyUnit.isEmpty() || options->resultsSummary) {
        // Asking the record: nothing runs.
        if (!options->historyUnit.isEmpty() && options->resultsSummary) {
            *error = QStringLiteral("--history and --results-summary do not go together");
            return false;
        }
        if (!options->recordResults && options->lineDb.isEmpty()) {
            *error = QStringLiteral("--no-results leaves no record to ask");
            return false;
        }
        if (!positional.isEmpty() || options->stationLoop || options->check ||
            options->mode != RunOptions::Mode::Script || !options->dumpMemory.isEmpty()) {
            *error = QStringLiteral("--history and --results-summary run nothing");
            return false;
        }
        return true;
    }
    if (!options->recordResults && !options->lineDb.isEmpty()) {
        *error = QStringLiteral(
            "--line-db needs the station's results database, where runs wait to be sent");
        return false;
    }
    if (options->unitIdGiven && options->unitIdCommand != 0) {
        *error = QStringLiteral("--unit-id and --unit-id-command do not go together");
        return false;
    }
    if ((options->unitIdField != 0 || !options->unitIdMatch.isEmpty()) &&
        options->unitIdCommand == 0) {
        *error = QStringLiteral("--unit-id-field and --unit-id-match go with --unit-id-command");
        return false;
    }
    if (options->unitIdField != 0 && !options->unitIdMatch.isEmpty()) {
        *error = QStringLiteral("--unit-id-field and --unit-id-match do not go together");
        return false;
    }
    if (options->stationLoop && options->check) {
        *error = QStringLiteral("--check and --station-loop do not go together");
        return false;
    }
    // One mode: a script, --audit-journal or --dump; the options of one mode alone.
    if (!options->dumpMemory.isEmpty()) {
        if (options->mode == RunOptions::Mode::Audit) {
            *error = QStringLiteral("--audit-journal and --dump do not go together");
            return false;
        }
        options->mode = RunOptions::Mode::Dump;
        if (options->outPath.isEmpty()) {
            *error = QStringLiteral("--dump needs --out FILE");
            return false;
        }
    } else if (!options->outPath.isEmpty() || !options->verifyPath.isEmpty()) {
        *error = QStringLiteral("--out and --verify go with --dump");
        return false;
    }
    if (options->printerVerdict && options->mode != RunOptions::Mode::Audit) {
        *error = QStringLiteral("--printer-verdict goes with --audit-journal");
        return false;
    }
    if (options->mode != RunOptions::Mode::Script) {
        const QString modeOption = options->mode == RunOptions::Mode::Audit
                                       ? QStringLiteral("--audit-journal")
                                       : QStringLiteral("--dump");
        if (options->check || options->strict || options->stationLoop) {
            *error = modeOption + QStringLiteral(
                                      " does not go with --check, --strict or "
                                      "--station-loop");
            return false;
        }
        if (!positional.isEmpty() || !options->limitsPath.isEmpty()) {
            *error = modeOption + QStringLiteral(" runs no script");
            return false;
        }
        // The memory read and the audit, in their windows as here, never send a command
        // again after the retry question: a Yes would be printed and change nothing.
        if (options->retries > 0) {
            *error = QStringLiteral(
                         "--retry goes with a script only: %1 sends no command again (each "
                         "exchange already makes its second attempt)")
                         .arg(modeOption);
            return false;
        }
        return true;
    }
    if (positional.size() != 1) {
        *error = positional.isEmpty()
                     ? QStringLiteral("no script given")
                     : QStringLiteral("one script only, not %1").arg(positional.size());
        return false;
    }
    options->scriptPath = positional.first();
    return true;
}

}  // namespace runner
