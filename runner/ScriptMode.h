#pragma once

// The script mode of tarvik-run: reading the script (a signal honoured while a FIFO or a
// pipe keeps it waiting), checking it whole before anything is sent, and running it on
// an open port.

#include "runner/RunMode.h"
#include "runner/RunOptions.h"
#include "script/KeptScript.h"
#include "script/Measurements.h"
#include "script/NumberKeeper.h"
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

// A script's numbers from run to run: kept in the script file (locked for as long as this
// lives) when the script has an increment line, or with --keep-script in memory only, so
// that the printers of one station loop still never share a number.
class ScriptNumbers {
public:
    ScriptNumbers();
    ~ScriptNumbers();
    // `script` is the file's content as read: when it has an increment line and `keep` is
    // set, the file at `path` is opened for keeping (its content as locked becomes the
    // script); without `keep` a line on `err` says the numbers are not kept. False with
    // the reason when the file cannot be kept.
    bool open(const QString& path, const QByteArray& script, bool keep, std::FILE* err,
              QString* error);
    // The script's bytes as the next run starts from them.
    QByteArray bytes() const;
    // Where a run keeps its numbers; null when they are not kept in the file.
    script::NumberKeeper* keeper() const { return keeper_.get(); }
    // A run has ended with `lines`: the next run starts from them. False with the reason
    // when the file could not be brought up to them.
    bool finish(const QList<QByteArray>& lines, QString* error);

private:
    std::unique_ptr<script::KeptScriptFile> file_;
    std::unique_ptr<script::NumberKeeper> keeper_;
    std::unique_ptr<script::ScriptFileText> memory_;
};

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
    // The numbers of a station loop, shared by its printers' runs; by default the run keeps
    // its own.
    void setNumbers(ScriptNumbers* numbers) { numbers_ = numbers; }

private:
    ScriptNumbers ownNumbers_;
    ScriptNumbers* numbers_ = nullptr;
    const RunOptions& options_;
    std::FILE* err_;
    bool scriptRead_;
    QByteArray& script_;
    std::unique_ptr<TrackedScriptLines> lines_;
    QList<script::Limit> limits_;
    bool hasLimits_ = false;
};

}  // namespace runner
