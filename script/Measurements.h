#pragma once

// Measurements: the printer's answers checked against limits kept in a file beside the
// script (NAME.limits beside NAME.inp). A limit names a script line, the command expected
// on it, a name and one check of that line's answer: a field equal to a text, matching a
// regular expression, a number within a range (with a marginal band inside it), equal to
// the data an earlier line sent, or the time the exchange took. Without limits nothing
// here takes part in a run.

#include "script/ScriptInterpreter.h"
#include "state/LogOutput.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVector>

namespace script {

// The longest limits file that is read.
constexpr qint64 MaxLimitsFileBytes = qint64(1) << 20;

enum class LimitKind {
    Text,      // field N = TEXT
    Pattern,   // field N ~ REGEX
    Range,     // field N in LOW..HIGH [margin M]
    Readback,  // field N readback LINE
    Time,      // time <= MS
};

struct Limit {
    int fileLine = 0;    // 1-based line of the limits file
    int scriptLine = 0;  // 1-based script line it applies to
    int command = 0;     // the command number expected on that line
    QByteArray name;
    LimitKind kind = LimitKind::Text;
    int field = 0;  // 1-based field of the answer (not for Time)
    char separator = ',';
    QByteArray text;  // Text: the expected text; Pattern: the expression as written
    QRegularExpression pattern;
    double low = 0;                // Range; Time: 0
    double high = 0;               // Range; Time: the most milliseconds
    double margin = 0;             // Range: the marginal band inside each end
    QByteArray lowText, highText;  // as written, for the log
    int readbackLine = 0;          // Readback: the script line whose sent data is expected
    QByteArray unit;
    bool critical = false;
};

struct LimitsProblem {
    int fileLine = 0;  // 1-based line of the limits file
    QByteArray text;
};

struct LimitsFile {
    QList<Limit> limits;
    QList<LimitsProblem> problems;  // lines that could not be read
};

// Reads the text of a limits file (Windows-1251): one limit per line, '#' comment lines
// and empty lines skipped.
LimitsFile ParseLimits(const QByteArray& text);

// What no longer fits the script: a limit on a line that is no command or past the end,
// another command number than the line's, a readback of a line that is no earlier command.
QList<LimitsProblem> CheckLimitsAgainstScript(const QList<Limit>& limits, const ScriptLines& lines);

// Every problem of a limits file with its script, in the order of the file's lines.
QList<LimitsProblem> CheckLimits(const LimitsFile& file, const ScriptLines& lines);

// "NAME.limits" beside "NAME.inp" (the suffix in any case); empty for a script path
// without the ".inp" suffix.
QString LimitsPathFor(const QString& scriptPath);

// Reads and parses a limits file: a regular file of at most MaxLimitsFileBytes. False with
// `error` set when it cannot be read (problems of its lines are in `file`).
bool ReadLimitsFile(const QString& path, LimitsFile* file, QString* error);

// The limits file of a script, read afresh from beside it and fitted to the lines a run
// would take.
struct ScriptLimits {
    QString path;     // NAME.limits; empty when the script has none
    QByteArray text;  // the file's bytes, for showing
    QList<Limit> limits;
    QString readError;  // the file is there but cannot be read: why
    QList<LimitsProblem> problems;
    bool present() const { return !path.isEmpty(); }
    bool fits() const { return readError.isEmpty() && problems.isEmpty(); }
};
// NAME.limits beside `scriptPath` (NAME.inp) when there is one, read and checked against
// `lines`; nothing present otherwise.
ScriptLimits LoadScriptLimits(const QString& scriptPath, const ScriptLines& lines);
// Logs the check of a script's limits: why it cannot be read, or each problem ("Limits
// line 4: ...") in red and then "Limits check: 2 errors" in red, or "Limits check: 3
// limits fit the script" in black. Nothing without a limits file. True when they fit (or
// there are none).
bool LogLimitsCheck(const ScriptLimits& limits);

// "Limits line 4: ..." for the window's log.
QByteArray LimitsProblemText(const LimitsProblem& problem);

enum class Outcome { Pass, Marginal, Fail, NotMeasured };

// "PASS", "MARGINAL", "FAIL", "NOT MEASURED".
const char* OutcomeText(Outcome outcome);
// "pass", "marginal", "fail", "not_measured": the form of the JSON summary and reports.
const char* OutcomeKey(Outcome outcome);
// A fail or a not measured fails the run.
inline bool OutcomeFails(Outcome outcome) {
    return outcome == Outcome::Fail || outcome == Outcome::NotMeasured;
}
// Green for a pass, purple for a marginal, red for a fail or a not measured.
LogColour OutcomeColour(Outcome outcome);

// One check of one answer.
struct Measurement {
    QByteArray name;
    int scriptLine = 0;
    int pass = 0;           // 1 for the first time its line ran, 2 for the second, ...
    bool hasValue = false;  // false: not measured
    QByteArray value;       // the field as answered, or the milliseconds
    QByteArray unit;
    QByteArray low, high;  // the range as written; empty for a text check
    QByteArray expected;   // a text check: "= TEXT", "~ REGEX"
    Outcome outcome = Outcome::NotMeasured;
    bool critical = false;
    QByteArray why;  // for a fail or not measured: "no answer", "no field 3", ...
};

// The measurement of `limit` on `outcome`, the pass-th time its line ran. `readback` is
// the data the limit's readback line sent last (null when it sent nothing yet).
Measurement Evaluate(const Limit& limit, const CommandOutcome& outcome, const QByteArray* readback,
                     int pass);

// "voltage = 5.02 V  [4.50..5.50]  PASS", "serial = -  [= SN1]  NOT MEASURED (no answer)".
QByteArray MeasurementLogText(const Measurement& m);
// The red line logged when a critical limit fails, before the run stops.
QByteArray CriticalStopText(const Measurement& m);

// What takes the measurements of a run besides the results log (the runner's report and
// summary, a results database).
class MeasurementSink {
public:
    virtual ~MeasurementSink() = default;
    // Called before the measurement's log line is logged.
    virtual void measured(const Measurement& m) = 0;
    // A critical limit failed: called before the stop line is logged.
    virtual void criticalStop(const Measurement& /*m*/) {}
};

// The limits of one run, evaluated as its commands are answered: each measurement is
// logged after its response line and handed to the sink; a critical failure stops the run
// as Cancel does. Installed as the run's command observer while it lives.
class Measurer : public CommandObserver {
public:
    // `lineOffset`: the script line index of the run's first line (a selection run).
    explicit Measurer(QList<Limit> limits, int lineOffset = 0, MeasurementSink* sink = nullptr);
    ~Measurer() override;
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;

    void commandDone(const CommandOutcome& outcome) override;

    int measured() const { return measured_; }
    int failed() const { return failed_; }  // fail or not measured
    bool stoppedByCritical() const { return stopped_; }

private:
    QList<Limit> limits_;
    int lineOffset_;
    MeasurementSink* sink_;
    QHash<int, QVector<int>> byLine_;  // script line -> indexes into limits_
    QSet<int> readbackLines_;          // lines named by a readback
    QHash<int, QByteArray> sentBy_;    // ... and the data each sent last
    QVector<int> passes_;              // per limit
    int measured_ = 0;
    int failed_ = 0;
    bool stopped_ = false;
};

// The measurements as a run's JSON summary and record list them: name, line, pass, value
// (null when not measured), unit, low, high (null for a text check; "expected" holds its
// text), outcome and critical.
QJsonArray MeasurementsJson(const QList<Measurement>& measurements);

}  // namespace script
