#pragma once

// The command line of tarvik-run, read into options apart from running anything.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace runner {

// Exit statuses. When several apply, the highest one is returned.
enum ExitStatus {
    ExitPassed = 0,         // every command passed
    ExitCommandFailed = 1,  // a command's error flags met the alarm mask
    ExitLinkFailed = 2,     // the port could not be opened or was lost, or no answer came
    ExitScriptError = 3,    // the script could not be read, or a line of it cannot run
    ExitStopped = 4,        // stopped by SIGINT or SIGTERM
    ExitUnitId = 5,         // the unit identity is blank or could not be read
    ExitLineDbDown = 6,     // increment lines, and the line database is unreachable
    ExitUsage = 64,         // the command line is wrong, or an output file cannot be written
};

enum class ColourMode { Auto, Always, Never };

// The longest --wait-port, about 24 days: its milliseconds still fit an int.
constexpr int MaxWaitPortSeconds = 2147483;

struct RunOptions {
    // What the run does: a script (the default), a journal audit or a memory dump.
    enum class Mode { Script, Audit, Dump };
    Mode mode = Mode::Script;
    QString scriptPath;
    QString limitsPath;  // empty: NAME.limits beside NAME.inp, when there is one
    QString port;        // empty: the port saved by the window
    int baud = 0;        // 0: the speed saved by the window
    ColourMode colour = ColourMode::Auto;
    bool pause = true;        // wait for Enter after an operator message
    int retries = 0;          // Yes answers to the retry question, per command line
    QString reportPath;       // empty: no report
    QString tracePath;        // empty: no trace
    QString summaryJsonPath;  // empty: no JSON summary
    QString logPath;          // empty: the log goes to standard output only
    QString station;          // the station's name, for the reports
    std::uint32_t alarmMask;  // error flags that fail a command
    bool check = false;       // check the script and stop
    bool strict = false;      // a warning of the check fails it
    bool listPorts = false;
    int waitPortSeconds = 0;   // 0: the port must be there at once
    bool stationLoop = false;  // run printer after printer until a signal
    bool help = false;
    bool version = false;
    QString auditRange;           // --audit-journal: "all", "Zn" or "Zn-m"
    bool printerVerdict = false;  // the audit asks for the printer's own verdict too
    QString dumpMemory;           // --dump: "code" or "fiscal"
    QString outPath;              // --out: where the dump's image goes
    QString verifyPath;           // --verify: the reference image; empty: none
    // The results databases.
    bool recordResults = true;  // --no-results: no record at the station
    QString resultsPath;        // --results: the station's database; empty: the default
    QString lineDb;             // --line-db: the line's PostgreSQL URI; empty: none
    // Asking the record instead of running: --history UNIT, --results-summary.
    QString historyUnit;
    bool resultsSummary = false;
    QString format = QStringLiteral("text");  // --format: text, csv or json
    bool keepScript = false;                  // --keep-script: the numbers are not written back
    bool unitIdGiven = false;                 // --unit-id was given (unitId may then be blank)
    QString unitId;                           // --unit-id TEXT
    int unitIdCommand = 0;                    // --unit-id-command CMD[,DATA]; 0: none
    QByteArray unitIdData;                    // its DATA (Windows-1251)
    int unitIdField = 0;                      // --unit-id-field N (1-based); 0: the whole answer
    QString unitIdMatch;                      // --unit-id-match REGEX; empty: none

    RunOptions();
    // What the report's cases are named after: the script, "journal-audit", "code-memory"
    // or "fiscal-memory".
    QString subjectName() const;
    // The output files asked for, as (option, path) pairs.
    QList<QPair<QString, QString>> outputPaths() const;
};

// The text --help prints.
QString HelpText();

// Reads `arguments` (without the program name). False with `error` set when they are
// wrong; `help` or `version` set means print that and stop.
bool ParseRunOptions(const QStringList& arguments, RunOptions* options, QString* error);

}  // namespace runner
