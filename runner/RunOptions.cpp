#include "runner/RunOptions.h"

#include "link/SerialPort.h"
#include "runner/Verdict.h"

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
               "                    that carry a count and the time, wait until the port "
               "goes\n"
               "                    away, and again, until SIGINT or SIGTERM\n"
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
               "  --help            show this text\n"
               "  --version         show the version\n"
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
               "  64  the command line is wrong, or an output file cannot be written (also at\n"
               "      the end of the run: each such file is named with the reason)\n"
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
                               name == QLatin1String("limits") || name == QLatin1String("verify");
        if (namesFile && value.isEmpty()) {
            *error = QStringLiteral("--%1 needs a file name").arg(name);
            return false;
        }
    }
    if (options->help || options->version || options->listPorts) {
        return true;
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
