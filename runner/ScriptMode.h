#pragma once

// The script mode of tarvik-run: reading the script (a signal honoured while a FIFO or a
// pipe keeps it waiting), checking it whole before anything is sent, and running it on
// an open port.

#include "runner/RunMode.h"
#include "runner/RunOptions.h"
#include "script/Measurements.h"
#include "script/ScriptCheck.h"

#include <QJsonArray>

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <memory>

namespace runner {

class RunSession;
class TrackedScriptLines;

enum class ReadOutcome { Read, Failed, Stopped };

// Reads the whole file at `path` (a regular file, a FIFO, /dev/stdin) of at most the
// window's script size (script::MaxScriptFileBytes), waiting on `wakeFd` as well: when it
// becomes readable the read ends as Stopped.
ReadOutcome ReadScriptSource(const QString& path, int wakeFd, QByteArray* bytes, QString* error);

// The findings of the check printed on `err` as "SCRIPT:LINE: error: ..." lines, and
// whether the script may run (no error; with `strict` no warning either).
bool ReportCheck(const QString& scriptPath, const QList<script::CheckFinding>& findings,
                 bool strict, std::FILE* err);

// The limits of the script: the file --limits names, else NAME.limits beside NAME.inp when
// there is one (`found` says whether a file was read). Read and fitted to `lines`; each
// problem is printed on `err` as "FILE:LINE: error: ...". False when the file cannot be
// read or does not fit the script.
bool LoadLimits(const RunOptions& options, const script::ScriptLines& lines, std::FILE* err,
                QList<script::Limit>* limits, bool* found);

// Runs the script on the open port with the session as log sink; the session records it.
void RunScriptOnPort(TrackedScriptLines& lines, RunSession& session);

// The script mode in the run every mode shares: the script read (unless a station loop
// read it once already) and checked before the port opens, then run.
class ScriptRun : public RunMode {
public:
    // `script` holds the file when `scriptRead` is set; otherwise prepare() reads it there.
    ScriptRun(const RunOptions& options, std::FILE* err, bool scriptRead, QByteArray& script)
        : options_(options), err_(err), scriptRead_(scriptRead), script_(script) {}
    bool prepare(RunSession& session, RunSummary& summary) override;
    QString subject(const RunSummary& summary) const override;
    void run(RunSession& session, RunOutputs& outputs, RunSummary& summary) override;
    // The commands' counts, and with limits the measurements' counts and their list
    // ("measurements" of the JSON summary).
    void count(const RunSession& session, RunSummary& summary) const override;

private:
    const RunOptions& options_;
    std::FILE* err_;
    bool scriptRead_;
    QByteArray& script_;
    std::unique_ptr<TrackedScriptLines> lines_;
    QList<script::Limit> limits_;
    bool hasLimits_ = false;
};

// The measurements as the JSON summary lists them: name, line, pass, value (null when not
// measured), unit, low, high (null for a text check; "expected" holds its text), outcome
// and critical.
QJsonArray MeasurementsJson(const QList<script::Measurement>& measurements);

}  // namespace runner
