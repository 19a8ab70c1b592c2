/*
 * Parses the command line of tarvik-run into RunOptions. ParseRunOptions resets the options, walks
 * the arguments in order, looks up each option with FindOption and lets its spec store the value,
 * and gathers everything else as positional arguments. Once every argument is read, CheckTogether
 * rejects conflicting combinations, sets the Dump mode when a dump was asked for and takes the
 * single script path. Any failure stops at once, with a message naming the option at fault.
 */
#include "runner/RunOptions.h"

#include "runner/RunOptionsTable.h"
#include "runner/Verdict.h"

namespace runner {

// The alarm mask starts from RunAlarmMask.
RunOptions::RunOptions() : alarmMask(RunAlarmMask) {}

QString RunOptions::subjectName() const {
    // Script mode falls out of the switch and gives the script path; a dump named X gives
    // "X-memory".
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
    // Only paths that were given are listed, each with the option that gave it, in this fixed
    // order.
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

namespace {

// The checks of options that go, or do not go, together, once every argument is read.
bool CheckTogether(const QStringList& positional, RunOptions* options, QString* error) {
    // Help, version and the port list skip every other check here.
    if (options->help || options->version || options->listPorts) {
        return true;
    }
    if (!options->recordResults && !options->resultsPath.isEmpty()) {
        *error = QStringLiteral("--results and --no-results do not go together");
        return false;
    }
    // A query of the record (--history or --results-summary) is checked on its own and returns
    // early, so the mode checks below never see it.
    if (!options->historyUnit.isEmpty() || options->resultsSummary) {
        // Asking the record: nothing runs.
        if (!options->historyUnit.isEmpty() && options->resultsSummary) {
            *error = QStringLiteral("--history and --results-summary do not go together");
            return false;
        }
        // --line-db leaves a record to ask even under --no-results.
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
        // Dump mode is chosen here from dumpMemory; an Audit mode was refused just above.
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
    // Audit and Dump return from this block, so the checks below see Script mode only.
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
    // Only Script mode stores a script path; in the other modes scriptPath stays as the reset left
    // it.
    if (positional.size() != 1) {
        *error = positional.isEmpty()
                     ? QStringLiteral("no script given")
                     : QStringLiteral("one script only, not %1").arg(positional.size());
        return false;
    }
    options->scriptPath = positional.first();
    return true;
}

}  // namespace

bool ParseRunOptions(const QStringList& arguments, RunOptions* options, QString* error) {
    *options = RunOptions();
    QStringList positional;
    // Arguments are read in order and the first wrong one is named. "--" ends the options;
    // any other argument not starting with "--" is the script. An option given again
    // replaces what it gave before.
    for (int k = 0; k < arguments.size(); ++k) {
        const QString& arg = arguments.at(k);
        if (arg == QLatin1String("--")) {
            positional += arguments.mid(k + 1);
            break;
        }
        // A lone "-" or a single-dash word such as "-x" is taken as a script, not as an option.
        if (!arg.startsWith(QLatin1String("--"))) {
            positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        // The split is at the first '=', so "--NAME=a=b" gives the name "NAME" and the value
        // "a=b".
        const int eq = name.indexOf(QLatin1Char('='));
        const bool joined = eq >= 0;
        if (joined) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        const OptionSpec* spec = FindOption(name);
        if (spec == nullptr) {
            *error = QStringLiteral("unknown option --%1").arg(name);
            return false;
        }
        if (spec->takes == Takes::Nothing) {
            if (joined) {
                *error = QStringLiteral("--%1 takes no value").arg(name);
                return false;
            }
        } else if (!joined) {
            // "--opt VALUE": the next argument is the value, whatever it looks like.
            if (k + 1 >= arguments.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(name);
                return false;
            }
            // The next argument is taken as is, so in "--NAME --x" the value of NAME is "--x".
            value = arguments.at(++k);
        }
        // store runs before the empty-file check, so its own error comes first; an empty file
        // value is caught only after store has accepted it.
        if (!spec->store(value, options, error)) {
            return false;
        }
        // An empty value comes either from "--NAME=" or from an empty next argument.
        if (spec->takes == Takes::File && value.isEmpty()) {
            *error = QStringLiteral("--%1 needs a file name").arg(name);
            return false;
        }
    }
    return CheckTogether(positional, options, error);
}

}  // namespace runner
