/*
 * Keeps every tarvik-run option in one static table. Each entry holds a name, an optional alias,
 * what the option takes, the value's name for --help, a store function and its help text. Each
 * store function is a captureless lambda used as a plain function pointer. It checks the value it
 * is given, writes it straight into RunOptions and reports a refusal through the error string.
 * FindOption looks up an entry for the parser, and RunOptionSpecs hands out pointers into the same
 * table. HelpText walks the table in its declared order and wraps each synopsis and help text into
 * aligned columns.
 */
#include "runner/RunOptionsTable.h"

#include "link/SerialPort.h"
#include "runner/Verdict.h"
#include "toolkit/Cp1251.h"

#include <QRegularExpression>

#include <algorithm>

namespace runner {

namespace {

// Trims the text and parses a decimal integer, writing *value only when the parse succeeds, so a
// failed parse leaves the target as it was. For example, " 9600 " gives 9600, while "9600x", ""
// and numbers beyond int's range give false.
bool ReadInt(const QString& text, int* value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok) {
        *value = v;
    }
    return ok;
}

}  // namespace

// Every option, in the order --help lists them.
const OptionSpec Options[] = {
    {"port", nullptr, Takes::Value, "DEVICE",
     [](const QString& v, RunOptions* o, QString* e) {
         // An empty device can only come from "--port=" with nothing after it. It is refused here
         // rather than falling back to the saved port.
         if (v.isEmpty()) {
             *e = QStringLiteral("--port needs a device");
             return false;
         }
         o->port = v;
         return true;
     },
     "serial port (default: the port saved by the window)"},
    {"baud", nullptr, Takes::Value, "N",
     [](const QString& v, RunOptions* o, QString* e) {
         // The parsed number is turned back into text and looked up among the SpeedItems strings,
         // so a leading zero or spaces still match. For example, "09600" becomes 9600, then
         // "9600", and is accepted, while "9601" is refused. On a refusal, o->baud may already
         // hold the parsed number.
         if (!ReadInt(v, &o->baud) || !SpeedItems.contains(QString::number(o->baud))) {
             *e = QStringLiteral("--baud must be one of %1").arg(SpeedItems.join(", "));
             return false;
         }
         return true;
     },
     "line speed: 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 (default: the speed "
     "saved by the window)"},
    {"color", "colour", Takes::Value, "=WHEN",
     [](const QString& v, RunOptions* o, QString* e) {
         // The comparisons are exact and case-sensitive, so "Auto" or "ALWAYS" falls through to
         // the error. The alias "colour" reaches this same store.
         if (v == QLatin1String("auto")) {
             o->colour = ColourMode::Auto;
         } else if (v == QLatin1String("always")) {
             o->colour = ColourMode::Always;
         } else if (v == QLatin1String("never")) {
             o->colour = ColourMode::Never;
         } else {
             *e = QStringLiteral("--color must be auto, always or never");
             return false;
         }
         return true;
     },
     "colour the log lines: auto (when standard output is a terminal), always or never "
     "(default: auto)"},
    {"no-pause", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) {
         o->pause = false;
         return true;
     },
     "go on at once after an operator message instead of waiting for Enter (a closed standard "
     "input never waits either)"},
    {"retry", nullptr, Takes::Value, "N",
     [](const QString& v, RunOptions* o, QString* e) {
         // Negative counts are refused, so "-1" fails, while "0" is accepted and leaves retrying
         // off.
         if (!ReadInt(v, &o->retries) || o->retries < 0) {
             *e = QStringLiteral("--retry needs a number, 0 or more");
             return false;
         }
         return true;
     },
     "answer Yes to the retry question after a lost or garbled answer up to N times per "
     "command line (default: 0; a script only)"},
    {"alarm-mask", nullptr, Takes::Value, "HEX",
     [](const QString& v, RunOptions* o, QString* e) {
         // An optional "0x" or "0X" prefix is dropped before the hexadecimal parse. For example,
         // "0x1F" becomes "1F", which is 31.
         QString digits = v.trimmed();
         if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
             digits = digits.mid(2);
         }
         bool ok = false;
         const qulonglong mask = digits.toULongLong(&ok, 16);
         // Anything above 32 bits is refused, so "100000000" (0x100000000) fails even though it
         // parses. A bare "0x" leaves no digits and is refused too.
         if (!ok || digits.isEmpty() || mask > 0xFFFFFFFFull) {
             *e = QStringLiteral("--alarm-mask needs up to eight hexadecimal digits");
             return false;
         }
         // The range check above makes this narrowing cast lossless.
         o->alarmMask = static_cast<std::uint32_t>(mask);
         return true;
     },
     "error flags that fail a command (default: %1: no answer, garbled answer, Syntax error, "
     "Invalid command, Command not permitted, and Common error, which logs the answer in red); "
     "a failed exchange fails a command whatever the mask"},
    {"check", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->check = true; },
     "only check the script (no port needed)"},
    {"strict", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->strict = true; },
     "a warning of the check (a line that looks like a command but runs as a comment) fails the "
     "check"},
    {"limits", nullptr, Takes::File, "FILE",
     [](const QString& v, RunOptions* o, QString*) {
         // The table marks this option Takes::File, and the store keeps the path exactly as given.
         // Whether the file exists or can be read is not looked at here.
         o->limitsPath = v;
         return true;
     },
     "check the printer's answers against the limits in FILE (default: NAME.limits beside "
     "NAME.inp, when there is one); a measurement that fails or is not measured fails the run"},
    {"report", nullptr, Takes::File, "FILE",
     [](const QString& v, RunOptions* o, QString*) {
         // Only the path is recorded here; whether it can be written is checked elsewhere before
         // the port is opened.
         o->reportPath = v;
         return true;
     },
     "write a JUnit XML report: one test case per command sent"},
    {"summary-json", nullptr, Takes::File, "FILE",
     [](const QString& v, RunOptions* o, QString*) {
         o->summaryJsonPath = v;
         return true;
     },
     "write the summary as one JSON object"},
    {"log", nullptr, Takes::File, "FILE",
     [](const QString& v, RunOptions* o, QString*) {
         o->logPath = v;
         return true;
     },
     "write the log lines to FILE as well (UTF-8, CR LF)"},
    {"trace", nullptr, Takes::File, "FILE",
     [](const QString& v, RunOptions* o, QString*) {
         o->tracePath = v;
         return true;
     },
     "append every frame sent and every byte received to FILE, in the simulated printer's "
     "trace format"},
    {"station", nullptr, Takes::Value, "NAME",
     [](const QString& v, RunOptions* o, QString*) {
         // Any text is accepted, including an empty one from "--station=".
         o->station = v;
         return true;
     },
     "the station's name, carried by the reports"},
    {"list-ports", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->listPorts = true; },
     "list the serial ports with their stable names and USB descriptions, and stop"},
    {"wait-port", nullptr, Takes::Value, "SECONDS",
     [](const QString& v, RunOptions* o, QString* e) {
         // Negative values and non-numbers are refused. A valid value is then clamped. For
         // example, 3000000 becomes 2147483, whose 2147483000 milliseconds stay below INT_MAX
         // (2147483647).
         if (!ReadInt(v, &o->waitPortSeconds) || o->waitPortSeconds < 0) {
             *e = QStringLiteral("--wait-port needs a number of seconds, 0 or more");
             return false;
         }
         // The wait is counted in milliseconds in an int: a longer one (weeks, given as
         // "wait as long as it takes") would wrap round to no wait or a wait for ever.
         o->waitPortSeconds = std::min(o->waitPortSeconds, MaxWaitPortSeconds);
         return true;
     },
     "wait up to SECONDS for the port to appear and the printer to answer the readiness "
     "command (74)"},
    {"station-loop", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->stationLoop = true; },
     "run the script on every printer connected in turn: wait for the port, run, write the "
     "report, summary and log under names that carry a count, the unit and the time (never a "
     "name used before), and again for every time the port appears, until SIGINT or SIGTERM; a "
     "printer that came and went during another's run is named as missed, with a report of its "
     "own"},
    {"audit-journal", nullptr, Takes::Value, "RANGE",
     [](const QString& v, RunOptions* o, QString*) {
         // The range text is stored unchecked here. Its form ("all", "Zn" or "Zn-m") is not parsed
         // by this store.
         o->auditRange = v;
         // Choosing audit mode here means a script path given alongside it is no longer what the
         // run acts on.
         o->mode = RunOptions::Mode::Audit;
         return true;
     },
     "instead of a script, audit the journal: for every Z-report of RANGE (all, Zn or Zn-m) "
     "read its journal text, compute its SHA-1 and compare it with the digest the printer "
     "stored; one line per Z-report (matches, differs, no data, read failed), one test case "
     "\"Z<n>\" in the report, the list \"zreports\" in the JSON summary"},
    {"printer-verdict", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->printerVerdict = true; },
     "with --audit-journal: also show the printer's own verdict"},
    {"dump", nullptr, Takes::Value, "code|fiscal",
     [](const QString& v, RunOptions* o, QString* e) {
         // Only the exact lower-case words are accepted. Unlike --audit-journal, this store
         // records the memory name and leaves mode as it is.
         if (v != QLatin1String("code") && v != QLatin1String("fiscal")) {
             *e = QStringLiteral("--dump must be code or fiscal");
             return false;
         }
         o->dumpMemory = v;
         return true;
     },
     "instead of a script, read the code or fiscal memory as the window does, write the image "
     "to --out FILE (the bytes the window saves) and print its length, SHA-256 and CRC-32"},
    {"out", nullptr, Takes::File, "FILE",
     [](const QString& v, RunOptions* o, QString*) {
         o->outPath = v;
         return true;
     },
     "with --dump: the image file"},
    {"verify", nullptr, Takes::File, "REF",
     [](const QString& v, RunOptions* o, QString*) {
         o->verifyPath = v;
         return true;
     },
     "with --dump: compare the image with the reference image REF"},
    {"results", nullptr, Takes::File, "FILE",
     [](const QString& v, RunOptions* o, QString*) {
         o->resultsPath = v;
         return true;
     },
     "the station's results database (SQLite), where every run is recorded as it happens "
     "(default: $XDG_DATA_HOME/tarvik/results.sqlite, that is "
     "~/.local/share/tarvik/results.sqlite)"},
    {"no-results", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) {
         // This turns off only the station's record; --line-db is a separate field and is not
         // touched here.
         o->recordResults = false;
         return true;
     },
     "record nothing at the station"},
    {"line-db", nullptr, Takes::Value, "URI",
     [](const QString& v, RunOptions* o, QString* e) {
         // An empty URI from "--line-db=" is refused. Any other text is stored without parsing it
         // as a URI here.
         if (v.isEmpty()) {
             *e = QStringLiteral("--line-db needs a PostgreSQL URI");
             return false;
         }
         o->lineDb = v;
         return true;
     },
     "the line's PostgreSQL database (postgresql://user@host:5432/line, "
     "postgresql:///line?host=/run/dir&port=5433&user=u): every finished run is sent there "
     "after it is recorded at the station (runs wait while it cannot be reached), and each "
     "number of an increment line is claimed there before it is sent: a number any station has "
     "given is not sent again (the line is red, the run fails)"},
    {"history", nullptr, Takes::Value, "UNIT",
     [](const QString& v, RunOptions* o, QString* e) {
         // A blank or all-space unit is refused, but an accepted value is stored untrimmed. For
         // example, " A1 " keeps its spaces.
         if (v.trimmed().isEmpty()) {
             *e = QStringLiteral("--history needs a unit identity");
             return false;
         }
         o->historyUnit = v;
         return true;
     },
     "list the runs of the unit UNIT, newest first, and stop"},
    {"results-summary", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->resultsSummary = true; },
     "print per station and day the units tested, passed and failed, the first-pass yield and "
     "the command lines that failed most, and stop (both read --line-db when given, else the "
     "station's)"},
    {"format", nullptr, Takes::Value, "FORMAT",
     [](const QString& v, RunOptions* o, QString* e) {
         // Only the three exact lower-case names pass. The default "text" stays in place unless
         // this store succeeds.
         if (v != QLatin1String("text") && v != QLatin1String("csv") &&
             v != QLatin1String("json")) {
             *e = QStringLiteral("--format must be text, csv or json");
             return false;
         }
         o->format = v;
         return true;
     },
     "text, csv or json, for --history and --results-summary"},
    {"unit-id", nullptr, Takes::Value, "TEXT",
     [](const QString& v, RunOptions* o, QString*) {
         // The flag is set even when the value is empty, so "--unit-id=" records a blank identity
         // rather than no identity.
         o->unitIdGiven = true;
         o->unitId = v;
         return true;
     },
     "the unit (printer) the run is made on, as typed or scanned; carried by the report, the "
     "summary, the summary line and the station loop's file names"},
    {"unit-id-command", nullptr, Takes::Value, "CMD[,DATA]",
     [](const QString& v, RunOptions* o, QString* e) {
         // The value is split at the first comma only. For example, "120,AB,C" gives command 120
         // and DATA "AB,C", while "120" alone leaves the data empty.
         const int comma = v.indexOf(QLatin1Char(','));
         int command = 0;
         // Commands below 32 or above 255 are refused, as is a non-numeric part before the comma.
         // For example, "31,X" fails.
         if (!ReadInt(comma < 0 ? v : v.left(comma), &command) || command < 32 || command > 255) {
             *e = QStringLiteral("--unit-id-command needs a command number (32 to 255)");
             return false;
         }
         o->unitIdCommand = command;
         // DATA is converted to Windows-1251 bytes here, at parse time, so later code receives
         // ready-made bytes for the frame.
         o->unitIdData = comma < 0 ? QByteArray() : ToCp1251(v.mid(comma + 1));
         return true;
     },
     "read the unit identity from the printer: send command CMD (with DATA) before anything "
     "else and take its answer's data, or one part of it:"},
    {"unit-id-field", nullptr, Takes::Value, "N",
     [](const QString& v, RunOptions* o, QString* e) {
         // The field count starts at 1, so "0" or a negative number is refused. The default 0 (the
         // whole answer) can only come from leaving the option out.
         if (!ReadInt(v, &o->unitIdField) || o->unitIdField < 1) {
             *e = QStringLiteral("--unit-id-field needs a field number, 1 or more");
             return false;
         }
         return true;
     },
     "with --unit-id-command: the N-th field of the answer, counted from 1 after splitting it "
     "on ','"},
    {"unit-id-match", nullptr, Takes::Value, "REGEX",
     [](const QString& v, RunOptions* o, QString* e) {
         // The pattern is compiled only to check it; the text itself is what is stored. It must be
         // non-empty, valid and have at least one capture group. For example, "SN(\\d+)" passes,
         // "SN\\d+" fails with no group, and "(" fails as invalid.
         const QRegularExpression re(v);
         if (v.isEmpty() || !re.isValid() || re.captureCount() < 1) {
             *e = QStringLiteral("--unit-id-match needs a regular expression with a group (...)");
             return false;
         }
         o->unitIdMatch = v;
         return true;
     },
     "with --unit-id-command: the first group of REGEX in the answer"},
    {"keep-script", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->keepScript = true; },
     "do not write the numbers back into the script file (a script under version control, a "
     "dry run); said on standard error"},
    {"help", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->help = true; }, "show this text"},
    {"version", nullptr, Takes::Nothing, nullptr,
     [](const QString&, RunOptions* o, QString*) { return o->version = true; }, "show the version"},
};

// Scans the table in order with exact, case-sensitive comparisons against the name and then the
// alias; the first entry that matches wins. The name arrives without "--", so "colour" returns the
// color entry and "--port" matches nothing.
const OptionSpec* FindOption(const QString& name) {
    for (const OptionSpec& spec : Options) {
        if (name == QLatin1String(spec.name) ||
            (spec.alias != nullptr && name == QLatin1String(spec.alias))) {
            return &spec;
        }
    }
    return nullptr;
}

namespace {

// Fills `text` into lines of at most `width` characters: the first after `first`, the others
// indented by `indent` spaces. A word longer than a line stands alone on its line.
QString Wrap(const QString& first, int indent, const QString& text, int width = 80) {
    // Splits on single spaces and skips empty parts, so runs of spaces collapse. A new line is
    // started only once the current line already holds a word; that is what lets an over-long word
    // sit alone instead of looping. The width counts the prefix in `first`. Empty text yields just
    // `first` and a newline.
    QString out;
    QString line = first;
    bool lineHasWord = false;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // For example, a 75-character line followed by a 5-character word gives 75 + 1 + 5 = 81,
        // which is over 80, so the word moves down. A 4-character word reaches exactly 80 and
        // stays on the line.
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            out += line + QLatin1Char('\n');
            line = QString(indent, QLatin1Char(' '));
            lineHasWord = false;
        }
        if (lineHasWord) {
            line += QLatin1Char(' ');
        }
        line += word;
        lineHasWord = true;
    }
    return out + line + QLatin1Char('\n');
}

// The option's name and value as --help shows them, e.g. "--port DEVICE", "--color=WHEN".
QString Synopsis(const OptionSpec& spec) {
    // For example, "port" with "DEVICE" gives "--port DEVICE", "color" with "=WHEN" gives
    // "--color=WHEN", and a switch with no value gives "--check". The alias never appears in
    // --help.
    QString text = QStringLiteral("--") + QLatin1String(spec.name);
    if (spec.value != nullptr) {
        if (spec.value[0] != '=') {
            text += QLatin1Char(' ');
        }
        text += QLatin1String(spec.value);
    }
    return text;
}

}  // namespace

// Builds the whole --help text in a fixed order: the usage lines, the description, one wrapped
// block per table entry, the paragraphs on numbers and output files, and the exit-status table
// with its per-mode notes.
QString HelpText() {
    // Descriptions start in this column; a longer synopsis is followed by two spaces.
    constexpr int kColumn = 20;
    // The default alarm mask is formatted as eight upper-case hexadecimal digits, zero-padded, so
    // a mask of 0x1A would read "0000001A". This text replaces "%1" in the help.
    const QString mask = QStringLiteral("%1").arg(RunAlarmMask, 8, 16, QLatin1Char('0')).toUpper();
    QString text = QStringLiteral(
        "Usage: tarvik-run [options] SCRIPT.inp\n"
        "       tarvik-run --check [--strict] SCRIPT.inp\n"
        "       tarvik-run [options] --audit-journal RANGE [--printer-verdict]\n"
        "       tarvik-run [options] --dump code|fiscal --out FILE [--verify REF]\n"
        "       tarvik-run --list-ports\n"
        "       tarvik-run --history UNIT | --results-summary [--format text|csv|json]\n"
        "\n");
    text += Wrap(
        QString(), 0,
        QStringLiteral("Runs a script against the printer without the window, with the same "
                       "interpreter and the same frame exchange. Every results-log line goes to "
                       "standard output as it is made; control characters in a printer's answer "
                       "(CR and LF included) are shown as \\xNN. Before the port is opened, the "
                       "whole script is checked with the interpreter's rules: when a line cannot "
                       "run, each such line is listed and nothing is sent. At the start the port, "
                       "speed, script (with its SHA-256) and version are printed to standard "
                       "error, at the end one summary line."));
    text += QStringLiteral("\nOptions:\n");
    for (const OptionSpec& spec : Options) {
        // The synopsis is padded out to column 20 when at least two spaces still fit. For example,
        // "  --port DEVICE" is 15 characters and gets 5 spaces. "  --audit-journal RANGE" is 23
        // characters, so it gets just two spaces and its description starts at column 25.
        QString first = QStringLiteral("  ") + Synopsis(spec);
        // Two spaces at least: help2man, which makes the manual page from this text, takes
        // a single space as part of the option.
        first += first.size() + 2 <= kColumn ? QString(kColumn - first.size(), QLatin1Char(' '))
                                             : QStringLiteral("  ");
        // The help is decoded as UTF-8, and each literal "%1" is swapped for the mask text; only
        // the alarm-mask entry carries one. Continuation lines are indented to column 20, so they
        // line up under the padded first line.
        text +=
            Wrap(first, kColumn, QString::fromUtf8(spec.help).replace(QLatin1String("%1"), mask));
    }
    text += QLatin1Char('\n');
    text += Wrap(
        QString(), 0,
        QStringLiteral(
            "Numbers. A script's increment lines give each printer its own numbers: the runner "
            "writes every incremented line back into the script file (keeping every other byte) "
            "before the command that uses the number is sent, atomically and durably, so the "
            "next run, the next printer and a station started again after a crash go on from "
            "the next number. A crash in the middle of a repeat block may skip numbers written "
            "ahead; none is ever given twice. While it keeps numbers the runner holds a lock "
            "(flock) on the script file: a second tarvik-run on the same file is refused at "
            "start (exit 64). --check and --keep-script never write the file."));
    text += QLatin1Char('\n');
    text += Wrap(QString(), 0,
                 QStringLiteral("Every output file is checked before the port is opened. The "
                                "saved settings are only read, never written, so several runs "
                                "on several ports can go side by side."));
    text += QStringLiteral("\nExit status (when several apply, the highest):\n");
    // The status numbers here are literal text, kept separately from the ExitStatus values, so a
    // change to either has to be made in both.
    const char* const statuses[][2] = {
        {"0", "every command passed (with --check: the script can run)"},
        {"1",
         "a command failed: its answer was logged in red, or its error flags met the alarm "
         "mask, or a measurement failed or was not measured (a critical limit that fails stops "
         "the run there)"},
        {"2", "the port could not be opened or was lost, or the printer stopped answering"},
        {"3",
         "the script file cannot be read, or has a line that cannot run (with --strict: or a "
         "warning), or its limits file cannot be read or does not fit it; nothing was sent"},
        {"4",
         "stopped by SIGINT or SIGTERM (the report and the log are still written; a second "
         "signal ends the program at once)"},
        {"5",
         "the unit identity is blank, or could not be read from the printer (nothing was sent "
         "but the identity command)"},
        {"6",
         "the script has increment lines and the line database (--line-db) cannot be reached "
         "to claim their numbers; nothing was sent"},
        {"64",
         "the command line is wrong, an output file (or the results database) cannot be "
         "written (also at the end of the run: each such file is named with the reason), or "
         "the numbers cannot be kept in the script file (in use by another runner, no space, "
         "no rights)"},
    };
    for (const auto& [status, meaning] : statuses) {
        // The status is left-aligned in four characters after two spaces. For example, "  0   "
        // and "  64  " are both 6 wide, which matches the indent of 6 for continuation lines.
        text += Wrap(QStringLiteral("  %1").arg(QLatin1String(status), -4), 6,
                     QString::fromUtf8(meaning));
    }
    for (const char* paragraph :
         {"With --station-loop: the highest status of the printers' runs; a signal between "
          "printers ends the loop without adding to it.",
          "With --audit-journal: 0 every Z-report matches, 1 one differs or has no data, 2 one "
          "could not be read (or the printer did not answer).",
          "With --dump: 0 the image was read whole (and equals the reference), 1 it differs "
          "from the reference, 2 the printer could not be read (the image is partial or empty; "
          "what was read is still written)."}) {
        // Each paragraph is wrapped at column 0, and no blank line separates it from the next.
        text += Wrap(QString(), 0, QString::fromUtf8(paragraph));
    }
    return text;
}

// Returns pointers into the static table, so they stay valid for the whole program and come in the
// table's order, the order --help prints.
QList<const OptionSpec*> RunOptionSpecs() {
    QList<const OptionSpec*> specs;
    for (const OptionSpec& spec : Options) {
        specs << &spec;
    }
    return specs;
}

}  // namespace runner
