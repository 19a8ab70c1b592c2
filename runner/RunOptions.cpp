#include "runner/RunOptions.h"

#include "link/SerialPort.h"

namespace runner {

QString HelpText() {
    return QStringLiteral(
        "Usage: tarvik-run [options] SCRIPT.inp\n"
        "\n"
        "Runs a script against the printer without the window, with the same interpreter\n"
        "and the same frame exchange. Every results-log line goes to standard output as it\n"
        "is made.\n"
        "\n"
        "Options:\n"
        "  --port DEVICE     serial port (default: the port saved by the window)\n"
        "  --baud N          line speed: 1200, 2400, 4800, 9600, 19200, 38400, 57600 or\n"
        "                    115200 (default: the speed saved by the window)\n"
        "  --color=WHEN      colour the log lines: auto (when standard output is a\n"
        "                    terminal), always or never (default: auto)\n"
        "  --no-pause        go on at once after an operator message instead of waiting\n"
        "                    for Enter (a closed standard input never waits either)\n"
        "  --retry N         answer Yes to the retry question after a lost or garbled\n"
        "                    answer up to N times per command line (default: 0)\n"
        "  --report FILE     write a JUnit XML report: one test case per command sent\n"
        "  --trace FILE      append every frame sent and every byte received to FILE,\n"
        "                    in the simulated printer's trace format\n"
        "  --help            show this text\n"
        "  --version         show the version\n"
        "\n"
        "The saved settings are only read, never written, so several runs on several\n"
        "ports can go side by side.\n"
        "\n"
        "Exit status (when several apply, the highest):\n"
        "  0   every command passed\n"
        "  1   a command failed: its error flags met the alarm mask\n"
        "  2   the port could not be opened or was lost, or the printer stopped answering\n"
        "  3   the script file cannot be read, or has a line that cannot run\n"
        "  4   stopped by SIGINT or SIGTERM (the report and the log are still written;\n"
        "      a second signal ends the program at once)\n"
        "  64  the command line is wrong, or the trace file cannot be opened\n");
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
        } else {
            *error = QStringLiteral("unknown option --%1").arg(name);
            return false;
        }
        if ((name == QLatin1String("report") || name == QLatin1String("trace")) &&
            value.isEmpty()) {
            *error = QStringLiteral("--%1 needs a file name").arg(name);
            return false;
        }
    }
    if (options->help || options->version) {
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
