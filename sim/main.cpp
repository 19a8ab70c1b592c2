// fpsim: the simulated fiscal printer on a pseudo-terminal, for trying the tool and its
// scripts without a printer.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "sim/Simulator.h"
#include "toolkit/Version.h"

namespace {

// The first half of the --help text; main joins it with kJournalDescription into one application
// description, and since it ends without a newline the journal text supplies the blank line
// between them.
const char kDescription[] =
    "Simulated fiscal printer. It opens a pseudo-terminal, prints the path of its port as\n"
    "the first line of standard output, publishes the port so that the tool lists it, and\n"
    "answers request frames until it gets SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "What it answers:\n"
    "  61 (set clock)         sets its clock from the data \"DD-MM-YY HH:MM\" (\":SS\" may\n"
    "                         follow) and answers with no data; data of another form, or a\n"
    "                         date or time that does not exist, gets S0 bit 0 (Syntax\n"
    "                         error) instead.\n"
    "  74 (readiness check)   an answer with no data.\n"
    "  121 \"AAAA,N\"           N bytes (1 to 106) of code memory from the hexadecimal\n"
    "                         address AAAA, two upper-case hexadecimal digits per byte.\n"
    "  116 \"AAAAA,N\"          the same from the fiscal memory.\n"
    "  119 \"R,QA,N\"           \"P,\" and N bytes (1 to 105) of the raw journal from the\n"
    "                         hexadecimal address A; \"E\" from its end on.\n"
    "  any other 32 to 255    an answer that echoes the request data (at most 212 bytes).\n"
    "  0 to 31                an answer with no data and S0 bit 1 (Invalid command) set.\n"
    "Every answer echoes the sequence number and command of its request and carries six\n"
    "status bytes with bit 7 set plus the bits chosen with --status, and S0 bit 5 (Common\n"
    "error) when its command was named with --error-on. Request frames with a bad\n"
    "checksum or length, bytes outside frames and frames that stop half way (for half a\n"
    "second) get no answer; they are written to the trace.\n"
    "\n"
    "Memory contents (a is the byte address):\n"
    "  code memory    196608 bytes, byte a = (a + a/256 + a/65536) mod 256;\n"
    "  fiscal memory  64, 128 or 256 KiB: bytes 0 to 15 are \"FPSIM-FM5-064KiB\",\n"
    "                 \"FPSIM-FM6-128KiB\" or \"FPSIM-FM7-256KiB\", then\n"
    "                 byte a = (255 - a - a/256 - a/65536) mod 256;\n"
    "  raw journal    byte a = (7a + a/256) mod 256, read as FF past its end.\n"
    "A code or fiscal memory read that starts at or past the end, or touches an area named\n"
    "with --unreadable, gets S1 bit 1 (Command not permitted) and no data; one that runs\n"
    "past the end answers the bytes up to the end.\n"
    "\n"
    "Faults for --fault NAME[:COUNT]:\n"
    "  no-answer        send nothing (wait bytes, if asked for, still come);\n"
    "  bad-checksum     a wrong checksum;\n"
    "  wrong-seq        a sequence number other than the request's;\n"
    "  wrong-cmd        a command other than the request's;\n"
    "  short-len        LEN 0x2A, below the least legal 0x2B;\n"
    "  syn-inside       a wait byte 0x16 right after the 0x01;\n"
    "  garbage-before   the bytes AA 55 FF before the 0x01;\n"
    "  byte-before-end  an extra byte 0x20 between the checksum and the 0x03;\n"
    "  noise-after      a second of random bytes at the line speed right after the answer.\n"
    "\n"
    "With --pace the line is modelled in both directions: every byte takes 10 bit times,\n"
    "so an answer starts no earlier than its request's bytes would have taken to arrive.";

// The leading two newlines give the blank line after the last line of kDescription.
const char kJournalDescription[] =
    "\n\n"
    "The electronic journal (command 119), as text: receipts and Z-reports of consecutive\n"
    "days, each Z-report storing the SHA-1 of its journal text (its lines, each with CR LF,\n"
    "in Windows-1251). RANGE below is \"A\" (all), \"Zn\" or \"Zn-m\" (the documents of\n"
    "Z-reports n to m), \"Dn\" or \"Dn-m\" (documents n to m) or \"Ln\" or \"Ln-m\" (lines\n"
    "n to m, from 1). Requests:\n"
    "  \"R,RANGE\"  the first line of RANGE (\"*,\" and the line for a document's first\n"
    "             line, \"P,\" and the line for the others), or \"F\" when RANGE holds no\n"
    "             line; then \"N\" gives the next line, and \"F\" after the last;\n"
    "  \"P,<RANGE\" \"P,>RANGE\"  prints RANGE (small or normal print; wait bytes meanwhile)\n"
    "             and answers the number of documents printed;\n"
    "  \"I\"        \"P,SIZE,USED,FIRST_Z,LAST_Z,FIRST_DOCUMENT,LAST_DOCUMENT\";\n"
    "  \"C,Rn\"     Z-report n: \"P,DOCUMENT,DD-MM-YYYY HH:MM:SS,STORED_SHA1\", \"F\" if none;\n"
    "  \"C,Zn\"     its check: \"P,DOCUMENTS,BYTES,SHA1\", \"N,DOCUMENTS,BYTES,STORED,\n"
    "             CALCULATED\" when not equal, \"N\" when it has no journal text;\n"
    "  \"C,X\"      every Z-report: \"P,CHECKED,CORRECT,NOT_EQUAL,NO_DATA\" (\"N,...\"\n"
    "             when one is not equal).\n"
    "Another form gets S0 bit 0 (Syntax error); every request gets S1 bit 1 (Command not\n"
    "permitted) while the journal is unavailable.";

// The journal options; false with `error` set when one is not a number in its range.
bool ParseJournalOptions(const QCommandLineParser& parser, const QList<QCommandLineOption>& opts,
                         fpsim::JournalOptions* journal, QString* error) {
    // Leaves *value untouched when the option is absent, so the defaults copied from `journal`
    // below survive; otherwise parses the text as a 64-bit integer and accepts only the closed
    // range from low to high.
    auto number = [&](const QCommandLineOption& option, qint64 low, qint64 high, qint64* value) {
        if (!parser.isSet(option)) {
            return true;
        }
        bool ok = false;
        *value = parser.value(option).toLongLong(&ok);
        // A non-number such as "12a" gets the same message as a number out of range, naming the
        // option by its first name.
        if (!ok || *value < low || *value > high) {
            *error = QStringLiteral("--%1 needs a number from %2 to %3")
                         .arg(option.names().first())
                         .arg(low)
                         .arg(high);
            return false;
        }
        return true;
    };
    // Every field goes through a qint64 so that one lambda serves them all; the ranges used below
    // keep each value within the narrower field it is copied back to, e.g. 999999999 fits a
    // quint32 and 10000 an int.
    qint64 lines = journal->lines;
    qint64 altered = journal->alteredZ;
    qint64 noData = journal->noDataZ;
    qint64 capacity = journal->capacity;
    qint64 printMs = journal->printMsPerLine;
    // Stops at the first bad option, so `error` names only that one and `journal` stays unchanged.
    // The list holds, in this order: lines, altered Z, no-data Z, capacity, unavailable (a flag,
    // read below) and print time.
    if (!number(opts[0], 0, fpsim::kMaxJournalLines, &lines) ||
        !number(opts[1], 0, 999999999, &altered) || !number(opts[2], 0, 999999999, &noData) ||
        !number(opts[3], 0, Q_INT64_C(999999999999), &capacity) ||
        !number(opts[5], 0, 10000, &printMs)) {
        return false;
    }
    journal->lines = static_cast<int>(lines);
    journal->alteredZ = static_cast<quint32>(altered);
    journal->noDataZ = static_cast<quint32>(noData);
    journal->capacity = capacity;
    journal->printMsPerLine = static_cast<int>(printMs);
    // A flag without a value, so only whether it is present counts.
    journal->unavailable = parser.isSet(opts[4]);
    return true;
}

// Splits NAME[:COUNT]: without COUNT the count is -1 (every answer), a given COUNT must be a
// positive integer, and more than one colon fails. E.g. "wrong-seq:3" gives count 3, while
// "wrong-seq:0" and "wrong-seq:x" fail.
bool ParseFault(const QString& text, fpsim::Fault* fault, int* count) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2 || !fpsim::FaultFromName(parts[0], fault)) {
        return false;
    }
    *count = -1;
    if (parts.size() == 2) {
        bool ok = false;
        *count = parts[1].toInt(&ok);
        return ok && *count > 0;
    }
    return true;
}

// Reports a bad option or a start-up failure on stderr and exits with status 2 at once; it never
// returns, so callers need no error path after it.
[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "fpsim: %s\n", qPrintable(message));
    std::exit(2);
}

}  // namespace

// Checks every option before anything opens a port, exiting through Fail on the first bad one.
// Then it starts the simulator, prints the port path on stdout and waits on signals until a stop
// signal arrives.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fpsim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(toolkit::VersionText()));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription) +
                                     QString::fromLatin1(kJournalDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Append a line per frame received (RX) and sent (TX), wait byte and "
                       "ignored input to FILE: time, direction, bytes in hexadecimal."),
        QStringLiteral("FILE"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("Misbehave on the next COUNT answers, or on every answer without COUNT; "
                       "NAME is one of the faults above. Repeatable."),
        QStringLiteral("NAME[:COUNT]"));
    const QCommandLineOption waitOption(
        QStringLiteral("wait-bytes"),
        QStringLiteral("Before every answer, send the wait byte 0x16 every EVERY_MS "
                       "milliseconds for FOR_MS milliseconds (60000 for a one-minute stream)."),
        QStringLiteral("EVERY_MS:FOR_MS"));
    const QCommandLineOption lateOption(
        QStringLiteral("late"),
        QStringLiteral("Start the next COUNT answers, or every answer without COUNT, MS "
                       "milliseconds after their request has arrived: over 2000 for an answer "
                       "that comes after the tool gave up on it, several seconds for a printer "
                       "that pauses."),
        QStringLiteral("MS[:COUNT]"));
    const QCommandLineOption statusOption(
        QStringLiteral("status"),
        QStringLiteral("Set bit BIT (0 to 7) of status byte BYTE (0 to 5, that is S0 to S5) in "
                       "every answer, e.g. 0.5 for the common error bit. Repeatable."),
        QStringLiteral("BYTE.BIT"));
    const QCommandLineOption paceOption(
        QStringLiteral("pace"),
        QStringLiteral("Send every byte at the line speed, 10 bit times per byte, at the "
                       "speed the client set on the port."));
    const QCommandLineOption baudOption(
        QStringLiteral("baud"),
        QStringLiteral("Pace at N bit/s instead of the client's speed (implies --pace)."),
        QStringLiteral("N"));
    const QCommandLineOption noPublishOption(
        QStringLiteral("no-publish"),
        QStringLiteral("Do not publish the port for the tool's port list."));
    const QCommandLineOption errorOnOption(
        QStringLiteral("error-on"),
        QStringLiteral("Answer command CMD (0 to 255) with the common error bit, S0 bit 5, "
                       "e.g. to see a red response line in a script run. Repeatable."),
        QStringLiteral("CMD"));
    const QCommandLineOption fiscalOption(
        QStringLiteral("fiscal-memory"),
        QStringLiteral("Size of the fiscal memory in KiB: 64, 128 or 256 (default 128)."),
        QStringLiteral("KIB"));
    const QCommandLineOption journalSizeOption(
        QStringLiteral("raw-journal-size"),
        QStringLiteral("Size in bytes of the journal as command 119 \"R,Q\" reads it "
                       "(default 65536)."),
        QStringLiteral("BYTES"));
    const QCommandLineOption unreadableOption(
        QStringLiteral("unreadable"),
        QStringLiteral("Refuse reads that touch the byte addresses FROM (inclusive) to TO "
                       "(exclusive, both hexadecimal) of the code or fiscal memory, adding "
                       "S4 bit 5 (Common fiscal error) with :fiscal-error. One area per "
                       "memory."),
        QStringLiteral("code|fiscal:FROM-TO[:fiscal-error]"));
    const QCommandLineOption comeAndGoOption(
        QStringLiteral("come-and-go"),
        QStringLiteral("Take the port away and bring it back (as a new pseudo-terminal under the "
                       "same published name), as printers unplugged from a station one after "
                       "another: \"signal\" toggles at each SIGUSR1, PRESENT_MS:GONE_MS on a "
                       "schedule."),
        QStringLiteral("signal|PRESENT_MS:GONE_MS"));
    parser.addOption(comeAndGoOption);
    const QCommandLineOption serialOption(
        QStringLiteral("unit-serial"),
        QStringLiteral("Answer command CMD with the printer's serial number, "
                       "\"FPSIM,FS00000001\": FIRST (default 1) at the start and one more "
                       "each time the port comes back (--come-and-go), so that every printer "
                       "of a station is a unit of its own (tarvik-run --unit-id-command CMD "
                       "--unit-id-field 2)."),
        QStringLiteral("CMD[:FIRST]"));
    parser.addOption(serialOption);
    parser.addOptions({traceOption, faultOption, waitOption, lateOption, statusOption,
                       errorOnOption, paceOption, baudOption, noPublishOption, fiscalOption,
                       journalSizeOption, unreadableOption});
    const QList<QCommandLineOption> journalOptions = {
        {QStringLiteral("journal-lines"),
         QStringLiteral("The journal holds N lines (default %1, at most %2).")
             .arg(fpsim::kDefaultJournalLines)
             .arg(fpsim::kMaxJournalLines),
         QStringLiteral("N")},
        {QStringLiteral("journal-altered"),
         QStringLiteral("Z-report Z's journal text was changed after its digest was stored."),
         QStringLiteral("Z")},
        {QStringLiteral("journal-no-data"),
         QStringLiteral("Z-report Z's journal text is gone from the journal."),
         QStringLiteral("Z")},
        {QStringLiteral("journal-capacity"),
         QStringLiteral("The journal's size in bytes, as \"I\" reports it (default %1).")
             .arg(fpsim::kDefaultJournalCapacity),
         QStringLiteral("BYTES")},
        {QStringLiteral("journal-unavailable"),
         QStringLiteral("The journal cannot be read: every request is refused.")},
        {QStringLiteral("print-ms"),
         QStringLiteral("Printing takes MS milliseconds per journal line (default 2)."),
         QStringLiteral("MS")},
    };
    parser.addOptions(journalOptions);
    // process() prints and exits by itself for --help, --version and unknown options, so the code
    // after it sees only the options declared above.
    parser.process(app);
    // No positional arguments are taken; only the first stray one is named in the message.
    if (!parser.positionalArguments().isEmpty()) {
        Fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    }

    fpsim::Options options;
    options.publish = !parser.isSet(noPublishOption);
    options.traceFile = parser.value(traceOption);
    // --baud alone also turns pacing on; with --pace only, paceBaud keeps the value Options gives
    // it, and the help text says the client's speed is then used.
    options.pace = parser.isSet(paceOption) || parser.isSet(baudOption);
    if (parser.isSet(baudOption)) {
        bool ok = false;
        options.paceBaud = parser.value(baudOption).toInt(&ok);
        // Zero, negative numbers and non-numbers all fail.
        if (!ok || options.paceBaud <= 0) {
            Fail(QStringLiteral("--baud needs a positive number"));
        }
    }
    // The journal options go into `options` because the Simulator is built from them; the settings
    // read after its construction are applied through setters instead.
    if (QString error; !ParseJournalOptions(parser, journalOptions, &options.journal, &error)) {
        Fail(error);
    }
    // Built before the remaining options are read, but a Fail among them still exits before
    // start() opens any port.
    fpsim::Simulator sim(options);

    // Each --fault value is applied through its own setFault call, in the order given on the
    // command line.
    for (const QString& value : parser.values(faultOption)) {
        fpsim::Fault fault;
        int count;
        if (!ParseFault(value, &fault, &count)) {
            // The message lists every known fault name so that a misspelt one can be corrected.
            Fail(QStringLiteral("bad --fault %1; names: %2")
                     .arg(value, fpsim::FaultNames().join(QStringLiteral(", "))));
        }
        sim.setFault(fault, count);
    }
    if (parser.isSet(waitOption)) {
        // Both numbers must be plain decimal digits, and EVERY_MS must be positive while FOR_MS
        // may be 0; e.g. "100:60000" sends a wait byte every 100 ms for one minute.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(\\d+):(\\d+)$")).match(parser.value(waitOption));
        const int every = match.captured(1).toInt();
        if (!match.hasMatch() || every <= 0) {
            Fail(QStringLiteral("--wait-bytes needs EVERY_MS:FOR_MS, e.g. 100:60000"));
        }
        sim.setWaitBytes(every, match.captured(2).toInt());
    }
    if (parser.isSet(lateOption)) {
        // COUNT is optional and, when absent, gives -1 (every answer); a given COUNT of 0 fails,
        // as does MS of 0. E.g. "2300:1" starts only the next answer 2.3 s after its request.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(\\d+)(?::(\\d+))?$"))
                .match(parser.value(lateOption));
        const int count = match.captured(2).isEmpty() ? -1 : match.captured(2).toInt();
        if (!match.hasMatch() || match.captured(1).toInt() <= 0 || count == 0) {
            Fail(QStringLiteral("--late needs MS[:COUNT], e.g. 2300:1"));
        }
        sim.setAnswerDelay(match.captured(1).toInt(), count);
    }
    for (const QString& value : parser.values(statusOption)) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^([0-5])\\.([0-7])$")).match(value);
        if (!match.hasMatch()) {
            Fail(QStringLiteral("bad --status %1; use BYTE.BIT, BYTE 0 to 5, BIT 0 to 7")
                     .arg(value));
        }
        // Bits are only set here, never cleared, so repeated --status values add up.
        sim.setStatusBit(match.captured(1).toInt(), match.captured(2).toInt(), true);
    }

    for (const QString& value : parser.values(errorOnOption)) {
        bool ok = false;
        const int cmd = value.toInt(&ok);
        // The range 0 to 255 covers every value a command byte can take.
        if (!ok || cmd < 0 || cmd > 255) {
            Fail(
                QStringLiteral("bad --error-on %1; use a command number from 0 to 255").arg(value));
        }
        sim.setErrorCommand(cmd);
    }

    if (parser.isSet(fiscalOption)) {
        bool ok = false;
        const int kib = parser.value(fiscalOption).toInt(&ok);
        if (!ok || !fpsim::IsFiscalMemorySize(kib)) {
            Fail(QStringLiteral("--fiscal-memory must be 64, 128 or 256"));
        }
        sim.setFiscalMemorySize(kib);
    }
    if (parser.isSet(journalSizeOption)) {
        bool ok = false;
        // A size of 0 is accepted; by the help text every raw journal byte then lies past the end
        // and reads as FF.
        const qint64 bytes = parser.value(journalSizeOption).toLongLong(&ok);
        if (!ok || bytes < 0) {
            Fail(QStringLiteral("--raw-journal-size needs a number of bytes"));
        }
        sim.setRawJournalSize(bytes);
    }
    for (const QString& value : parser.values(unreadableOption)) {
        fpsim::Memory memory;
        fpsim::UnreadableArea area;
        // ParseUnreadableArea checks the whole "code|fiscal:FROM-TO[:fiscal-error]" form and tells
        // which memory the area belongs to.
        if (!fpsim::ParseUnreadableArea(value, &memory, &area)) {
            Fail(QStringLiteral("bad --unreadable %1; e.g. fiscal:1000-1040").arg(value));
        }
        sim.setUnreadableArea(memory, area);
    }

    if (parser.isSet(serialOption)) {
        // okFirst starts true because FIRST is optional: with no second part, first is 1 and
        // nothing is parsed. E.g. "90:5" answers command 90 with serial number 5 at the start.
        const QStringList parts = parser.value(serialOption).split(QLatin1Char(':'));
        bool okCmd = false;
        bool okFirst = true;
        const int cmd = parts.value(0).toInt(&okCmd);
        const qint64 first = parts.size() > 1 ? parts[1].toLongLong(&okFirst) : 1;
        // Commands 0 to 31 are refused, since the help text gives them Invalid command; FIRST is
        // capped at 99999999, the eight digits of a serial such as "FS00000001".
        if (parts.size() > 2 || !okCmd || cmd < 32 || cmd > 255 || !okFirst || first < 0 ||
            first > 99999999) {
            Fail(
                QStringLiteral("--unit-serial needs a command (32 to 255) and an optional "
                               "first number (0 to 99999999)"));
        }
        sim.setSerialCommand(cmd, first);
    }

    // toggleOnSignal and presentMs > 0 choose the mode; with neither, SIGUSR1 is still waited for
    // but changes nothing.
    bool toggleOnSignal = false;
    int presentMs = 0;
    int goneMs = 0;
    if (parser.isSet(comeAndGoOption)) {
        const QString value = parser.value(comeAndGoOption);
        const QStringList parts = value.split(QLatin1Char(':'));
        bool okPresent = false;
        bool okGone = false;
        // "signal" is checked first. Otherwise exactly two positive integers are needed, and both
        // are assigned inside the condition for the loop below; e.g. "5000:2000" keeps the port
        // for 5 s, then takes it away for 2 s. When presentMs fails, goneMs is never parsed and
        // Fail follows.
        if (value == QLatin1String("signal")) {
            toggleOnSignal = true;
        } else if (parts.size() == 2 && (presentMs = parts[0].toInt(&okPresent)) > 0 &&
                   (goneMs = parts[1].toInt(&okGone)) > 0 && okPresent && okGone) {
        } else {
            Fail(QStringLiteral("--come-and-go needs \"signal\" or PRESENT_MS:GONE_MS"));
        }
    }

    // Blocked before the worker thread starts, so that only sigwait() below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);  // the terminal that started it closed
    // SIGUSR1 is blocked too, so without --come-and-go it neither ends the process nor toggles the
    // port: the loop takes it and ignores it.
    sigaddset(&stopSignals, SIGUSR1);
    // pthread_sigmask changes only the calling thread's mask and threads created later inherit it,
    // which is why this comes before start().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QString error;
    if (!sim.start(&error)) {
        Fail(error);
    }
    // The path goes to stdout and is flushed at once, so a script reading the first line gets it
    // while the simulator keeps running; other messages go to stderr, which leaves stdout to port
    // paths only.
    std::printf("%s\n", qPrintable(sim.portPath()));
    std::fflush(stdout);
    // Printed only when publishedPath is not empty.
    if (!sim.publishedPath().isEmpty()) {
        std::fprintf(stderr, "fpsim: published as %s\n", qPrintable(sim.publishedPath()));
    }

    // Until a stop signal: SIGUSR1 (with --come-and-go signal) or the schedule takes the
    // port away and brings it back.
    for (;;) {
        int signal = 0;
        // In schedule mode the wait is how long the current state lasts, presentMs while the port
        // is there and goneMs while it is gone; e.g. 1500 ms gives the timespec {1, 500000000}.
        if (presentMs > 0) {
            const int ms = sim.present() ? presentMs : goneMs;
            const timespec wait{ms / 1000, (ms % 1000) * 1000000L};
            // A timeout (EAGAIN) counts as a SIGUSR1, so the schedule and the signal share the
            // toggle code below. Any other error, such as EINTR, waits again with the full
            // interval.
            signal = sigtimedwait(&stopSignals, nullptr, &wait);
            if (signal < 0) {
                if (errno != EAGAIN) {
                    continue;
                }
                signal = SIGUSR1;  // the schedule's turn
            }
        } else if (sigwait(&stopSignals, &signal) != 0) {
            continue;
        }
        // SIGINT, SIGTERM and SIGHUP all end the loop, and the simulator is stopped below.
        if (signal != SIGUSR1) {
            break;
        }
        // Without --come-and-go, SIGUSR1 is consumed and ignored; in schedule mode a real SIGUSR1
        // also toggles, ahead of the schedule.
        if (!toggleOnSignal && presentMs == 0) {
            continue;
        }
        // back is true when the port is gone now, so each pass flips the state.
        const bool back = !sim.present();
        // A failure to take the port away or bring it back ends the program through Fail, without
        // stop().
        if (!sim.setPresent(back, &error)) {
            Fail(error);
        }
        if (back) {
            // Only a return prints a path, because the port comes back as a new pseudo-terminal
            // whose path can differ from the last one.
            std::printf("%s\n", qPrintable(sim.portPath()));
            std::fflush(stdout);
        }
        std::fprintf(stderr, "fpsim: port %s\n", back ? "back" : "gone");
    }
    // Reached only through a stop signal; every error path before it exits through Fail.
    sim.stop();
    return 0;
}
