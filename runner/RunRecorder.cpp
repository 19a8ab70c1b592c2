/*
 * Records a run in the station's results database and, given a line database address, claims
 * numbers in it and forwards finished runs to it. open decides whether recording() holds and
 * whether there is a line. beginRun writes the start row, and command, auditRow and setUnitId add
 * to it; lines that come before that row wait in early_ and are replayed once it exists. The first
 * failed write sets failed_, which stops every later write until the next beginRun; finishRun
 * writes the end row, then forwards what waits.
 */
#include "runner/RunRecorder.h"

#include "runner/StopSignals.h"

#include "link/LinkState.h"
#include "records/RunWriter.h"
#include "records/Schema.h"
#include "script/ScriptFiles.h"
#include "script/ScriptLanguage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace runner {

namespace {

// Script breaks out to the shared return, so a mode no case matches is also stored as a script
// run.
QString Kind(RunOptions::Mode mode) {
    switch (mode) {
        case RunOptions::Mode::Script:
            break;
        case RunOptions::Mode::Audit:
            return QStringLiteral("audit");
        case RunOptions::Mode::Dump:
            return QStringLiteral("dump");
    }
    return QStringLiteral("script");
}

// Built from three facts: the line was refused, an answer came without the no-response or
// port-not-open flag, and the command failed.
QString Verdict(const CommandRecord& c) {
    return records::CommandVerdict(!c.refusal.isEmpty(),
                                   c.answered && !(c.errorFlags & (ErrNoResponse | ErrPortNotOpen)),
                                   c.failed);
}

// Whether the script line gives a number: an increment line, as the interpreter reads it.
bool IsIncrementLine(const QByteArray& line) {
    const script::CommandLine command = script::ParseCommandLine(script::EffectiveLine(line));
    return command.valid && command.incrementLine && command.hasComma;
}

}  // namespace

bool ScriptGivesNumbers(const QByteArray& script) {
    for (const QByteArray& line : script::SplitScriptLines(script)) {
        if (IsIncrementLine(line)) {
            return true;
        }
    }
    return false;
}

bool RunRecorder::open(const RunOptions& options, QString* error) {
    // The address is parsed before the results setting is read, so a malformed --line-db fails
    // open even with results off.
    if (!options.lineDb.isEmpty()) {
        records::LineAddress address;
        if (!records::ParseLineUrl(options.lineDb, &address, error)) {
            return false;
        }
        line_.setAddress(address);
        hasLine_ = true;
    }
    // With results off the station stays closed, so recording() is false and the station's writes
    // do nothing, while claims in the line database still work.
    if (!options.recordResults) {
        return true;
    }
    const QString path =
        options.resultsPath.isEmpty() ? records::DefaultResultsPath() : options.resultsPath;
    if (!station_.open(path, error)) {
        *error = QStringLiteral("the results database %1: %2").arg(path, *error);
        return false;
    }
    // Rows are committed in groups after a delay; the answer-time work calls commitIfDue so a due
    // group is written while the run waits for the printer, and its captured this stays valid
    // since the recorder can be neither copied nor moved.
    station_.setCommitDelay(records::StationRecord::GroupedCommitDelayMs);
    // Each group is written while an answer crosses the line.
    commitAfterRequest_ = std::make_unique<AnswerTimeWork>([this]() { station_.commitIfDue(); });
    return true;
}

void RunRecorder::flush() {
    QString error;
    if (recording() && begun_ && !failed_ && !station_.flush(&error)) {
        fail(QStringLiteral("its command lines"), error);
    }
}

// Only the first failure of a run is printed; failed_ then makes command, auditRow, flush and the
// end row skip their writes.
void RunRecorder::fail(const QString& what, const QString& error) {
    if (!failed_ && printError_) {
        printError_(QStringLiteral("cannot record the run in %1 (%2): %3")
                        .arg(station_.path(), what, error));
    }
    failed_ = true;
}

void RunRecorder::beginRun(const RunOptions& options, const RunSummary& summary) {
    runId_ = records::NewRunId();
    begun_ = false;
    failed_ = false;
    numbers_ = 0;
    auditRows_ = 0;
    if (!recording()) {
        early_.clear();
        return;
    }
    records::RunStart start;
    start.runId = runId_;
    start.kind = Kind(options.mode);
    start.station = summary.station;
    start.host = summary.host;
    start.port = summary.port;
    start.portName = summary.stableName;
    start.script = summary.script;
    start.scriptSha256 = summary.scriptSha256;
    start.subject = options.mode == RunOptions::Mode::Audit  ? options.auditRange
                    : options.mode == RunOptions::Mode::Dump ? options.dumpMemory
                                                             : QString();
    start.toolVersion = summary.version;
    start.unitId = summary.unitId;
    stationName_ = summary.station;
    unitId_ = summary.unitId;
    start.started = records::RecordTimeNow();
    QString error;
    // A start row that cannot be written drops the queued lines and leaves begun_ false, so
    // nothing more of this run is written.
    if (!station_.beginRun(start, &error)) {
        fail(QStringLiteral("its start"), error);
        early_.clear();
        return;
    }
    begun_ = true;
    // begun_ is already true, so command() writes each queued line instead of queueing it again;
    // the list is moved out and cleared before the replay.
    const QList<CommandRecord> early = std::move(early_);
    early_.clear();
    for (const CommandRecord& c : early) {
        command(c);
    }
}

void RunRecorder::command(const CommandRecord& c) {
    if (!recording() || failed_) {
        return;
    }
    if (!begun_) {
        early_.append(c);
        return;
    }
    records::CommandRow row;
    row.seq = c.seq;
    row.line = c.lineNumber;
    row.scriptLine = c.scriptLine;
    // A refused line stores command -1, which also keeps it out of the numbers below.
    row.command = c.refusal.isEmpty() ? c.command : -1;
    row.data = c.sentData;
    row.answer = c.answerData;
    row.status = QByteArray(reinterpret_cast<const char*>(c.status.data()),
                            static_cast<int>(c.status.size()));
    row.flags = c.errorFlags;
    row.verdict = Verdict(c);
    row.note = c.refusal;
    row.ms = c.seconds * 1000.0;
    QString error;
    if (!station_.putCommand(runId_, row, &error)) {
        fail(QStringLiteral("line %1").arg(c.lineNumber), error);
        return;
    }
    // A number that may have reached the printer is given: the printer's common error
    // alone says it was not used.
    if (row.command >= 0 && !(c.errorFlags & ErrCommon) && IsIncrementLine(c.scriptLine)) {
        records::NumberRow number;
        number.line = c.lineNumber;
        number.command = c.command;
        number.data = c.sentData;
        if (!station_.addNumber(runId_, c.seq, number, &error)) {
            fail(QStringLiteral("the number of line %1").arg(c.lineNumber), error);
        }
    }
}

void RunRecorder::auditRow(const QJsonObject& row) {
    if (!recording() || !begun_ || failed_) {
        return;
    }
    QString error;
    // Audit rows are numbered from 1 in each run, as beginRun resets the counter; a failure names
    // the row by its "z" value.
    if (!station_.addAuditRow(runId_, ++auditRows_, records::AuditRowFromJson(row), &error)) {
        fail(QStringLiteral("Z-report %1").arg(row.value(QStringLiteral("z")).toInt()), error);
    }
}

void RunRecorder::setUnitId(const QString& unitId) {
    // Kept even when nothing is recorded, since claims send it; the run's row is updated only once
    // it exists.
    unitId_ = unitId;
    QString error;
    if (recording() && begun_ && !failed_ && !station_.setUnitId(runId_, unitId, &error)) {
        fail(QStringLiteral("its unit"), error);
    }
}

QByteArray RunRecorder::claim(int command, const QByteArray& data, int* status) {
    if (!hasLine_) {
        return {};
    }
    records::ClaimHolder holder;
    QString error;
    // Claimed lets the number go; Taken sets ExitCommandFailed and returns a line naming the
    // holder; Unreachable, or an outcome no case matches, sets ExitLineDbDown with the line's
    // error.
    switch (line_.claim(command, data, runId_, stationName_, unitId_, &holder, &error)) {
        case records::ClaimOutcome::Claimed:
            return {};
        case records::ClaimOutcome::Taken:
            *status = ExitCommandFailed;
            return records::ClaimTakenLine(command, data, holder);
        case records::ClaimOutcome::Unreachable:
            break;
    }
    *status = ExitLineDbDown;
    return records::ClaimUnreachableLine(command, data, error);
}

void RunRecorder::release(int command, const QByteArray& data) {
    if (!hasLine_) {
        return;
    }
    QString error;
    // A failed release is only printed: failed_ is untouched, so the run can still pass.
    if (!line_.release(command, data, runId_, &error) && printError_) {
        printError_(QStringLiteral("the number the printer refused stays claimed on the line: %1")
                        .arg(error));
    }
}

void RunRecorder::finishRun(RunSummary& summary) {
    if (recording() && begun_) {
        // What the summary says, as its JSON has it: the unit, the mode's own keys.
        const QJsonObject json = QJsonDocument::fromJson(SummaryJson(summary)).object();
        records::RunEnd end;
        end.ended = records::RecordTimeNow();
        end.exitStatus = summary.exit;
        end.sent = summary.sent;
        end.passed = summary.passed;
        end.failed = summary.failed;
        end.noAnswer = summary.noAnswer;
        end.unitId = json.value(QStringLiteral("unit_id")).toString();
        end.details = summary.details;
        // Z-reports go as audit rows, not in the details; the loop below reads them from the
        // summary, which this removal from the copy leaves as it was.
        end.details.remove(QStringLiteral("zreports"));
        // The audit's rows when the summary holds them (a runner's audit records each as
        // it is done).
        for (const QJsonValue& v : summary.details.value(QStringLiteral("zreports")).toArray()) {
            end.auditRows.append(records::AuditRowFromJson(v.toObject()));
        }
        QString error;
        // After a failure no end row is written; begun_ is cleared either way, so a later
        // command() queues for the next run.
        if (!failed_ && !station_.finishRun(runId_, end, &error)) {
            fail(QStringLiteral("its end"), error);
        }
    }
    begun_ = false;
    if (!hasLine_ || !recording()) {
        return;
    }
    // A stop asked for (SIGINT, SIGTERM) ends the sending of a backlog after its grace: the
    // rest wait for the next run of the station.
    const records::ForwardResult forwarded =
        records::ForwardPending(station_, line_, [] { return StopSignals::pending() != 0; });
    summary.details.insert(QStringLiteral("pending_line_records"), forwarded.pending);
    // For example, 3 left prints "3 records wait for the line database: " followed by the error
    // text; exactly 1 takes the singular.
    if (printError_ && (forwarded.pending > 0 || !forwarded.error.isEmpty())) {
        printError_(QStringLiteral("%1 for the line database: %2")
                        .arg(forwarded.pending == 1
                                 ? QStringLiteral("1 record waits")
                                 : QStringLiteral("%1 records wait").arg(forwarded.pending))
                        .arg(forwarded.error));
    }
}

}  // namespace runner
