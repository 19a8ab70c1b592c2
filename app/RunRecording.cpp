/*
 * Records a script run from the main window into the station's results database. When a line URL
 * is connected, it also claims commands on the line database. A run goes begin, then for each
 * script line executing followed by request and response (or refused), then finish or
 * finishOperation; waiting flushes the writer at script waits. request opens a current row and
 * response fills it from the last sent and received frames and writes it. flush then adds the
 * finished row to the sent, passed, failed and no-answer totals, which finish records with the
 * status from WindowExitStatus.
 */
#include "app/RunRecording.h"

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "records/Schema.h"
#include "runner/RunOptions.h"
#include "runner/RunSession.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Version.h"

#include <QSysInfo>
#include <algorithm>

using toolkit::tk;

RunRecording::RunRecording() : writer_(station_) {}

bool RunRecording::open(const QString& path, QString* error) {
    // Opening the path already open does nothing, keeping the station and its commit helper as
    // they are.
    if (station_.isOpen() && station_.path() == path) {
        return true;
    }
    if (!station_.open(path, error)) {
        *error = QStringLiteral("the results database %1: %2").arg(path, *error);
        return false;
    }
    // Rows are committed in groups, as the runner's are: one commit per command would slow
    // a fast line. Each group is written while an answer crosses the line.
    station_.setCommitDelay(records::StationRecord::GroupedCommitDelayMs);
    // close destroys this helper before it closes the station.
    commitAfterRequest_ = std::make_unique<AnswerTimeWork>([this]() { station_.commitIfDue(); });
    return true;
}

void RunRecording::close() {
    commitAfterRequest_.reset();
    station_.close();
}

bool RunRecording::begin(records::RunStart start, QString* error) {
    // Host and tool version are always filled here, replacing whatever the caller put in them.
    start.host = QSysInfo::machineHostName();
    start.toolVersion = QString::fromLatin1(toolkit::VersionText());
    lineNumber_ = 0;
    stored_.clear();
    numberLine_ = false;
    hasCurrent_ = false;
    // Every counter and sequence restarts at zero, so totals and row numbers belong to this run
    // alone.
    seq_ = auditSeq_ = sent_ = passed_ = failedCount_ = noAnswer_ = exit_ = raised_ =
        claimRefusals_ = 0;
    claiming_ = false;
    measurements_.clear();
    stationName_ = start.station;
    unitId_ = start.unitId;
    if (!writer_.begin(start)) {
        *error = writer_.error();
        return false;
    }
    return true;
}

void RunRecording::executing(int lineNumber, const QByteArray& stored) {
    lineNumber_ = lineNumber;
    stored_ = stored;
    numberLine_ = false;
}

void RunRecording::setUnitId(const QString& unitId) {
    unitId_ = unitId;
    writer_.setUnitId(unitId);
}

bool RunRecording::connectLine(const QString& url, QString* error) {
    records::LineAddress address;
    if (!records::ParseLineUrl(url, &address, error)) {
        return false;
    }
    line_.close();
    line_.setAddress(address);
    if (!line_.connect(error)) {
        return false;
    }
    // Claiming begins only once the line has connected.
    claiming_ = true;
    return true;
}

QByteArray RunRecording::claim(int command, const QByteArray& data) {
    if (!claiming_) {
        return {};
    }
    records::ClaimHolder holder;
    QString error;
    // An empty result lets the command go. A non-empty one is the log line saying why the claim
    // was refused.
    switch (line_.claim(command, data, writer_.runId(), stationName_, unitId_, &holder, &error)) {
        case records::ClaimOutcome::Claimed:
            return {};
        case records::ClaimOutcome::Taken:
            // std::max keeps the worst status raised so far: a taken claim raises at least
            // ExitCommandFailed, an unreachable line at least ExitLineDbDown.
            raised_ = std::max<int>(raised_, runner::ExitCommandFailed);
            ++claimRefusals_;
            return records::ClaimTakenLine(command, data, holder);
        case records::ClaimOutcome::Unreachable:
            break;
    }
    raised_ = std::max<int>(raised_, runner::ExitLineDbDown);
    ++claimRefusals_;
    return records::ClaimUnreachableLine(command, data, error);
}

bool RunRecording::release(int command, const QByteArray& data, QString* error) {
    // With no claiming under way there is nothing to release, and that counts as success.
    return !claiming_ || line_.release(command, data, writer_.runId(), error);
}

void RunRecording::flush() {
    if (!hasCurrent_) {
        return;
    }
    hasCurrent_ = false;
    if (current_.command < 0) {
        return;  // a line not sent
    }
    ++sent_;
    if (current_.verdict == QLatin1String("passed")) {
        ++passed_;
    } else {
        ++failedCount_;
    }
    // A no-answer row is not passed, so it counts both as failed and as no answer.
    if (current_.verdict == QLatin1String("no answer")) {
        ++noAnswer_;
    }
}

void RunRecording::request(bool retry) {
    if (!writer_.active()) {
        return;
    }
    if (retry && hasCurrent_) {
        return;  // the same command line, its time from its first sending
    }
    flush();
    current_ = records::CommandRow();
    current_.seq = ++seq_;
    current_.line = lineNumber_;
    current_.scriptLine = stored_;
    // Not answered until its response line says otherwise.
    current_.command = 0;
    currentAnswered_ = false;
    // The row is preset to the verdict finish gives a command sent and never answered; response
    // replaces it.
    current_.verdict = records::CommandVerdict(false, false, true);
    currentNumber_ = numberLine_;
    hasCurrent_ = true;
    startNs_ = tk().monotonicNs();
}

void RunRecording::response(bool failed) {
    if (!writer_.active() || !hasCurrent_) {
        return;
    }
    records::CommandRow& row = current_;
    // The bytes as they went and came: the request frame's data, and the data of the
    // answer accepted (none after a failed exchange).
    if (TxLength >= 10) {
        row.command = TxFrame[3];
        row.data = QByteArray(reinterpret_cast<const char*>(TxFrame + 4), TxLength - 10);
    }
    row.answer.clear();
    // The answer's length is RxFrame[1] - 0x2B; for example, 0x2F gives 4 bytes taken from byte 4.
    if (ExchangeAnswered() && RxFrame[1] >= 0x2B) {
        row.answer = QByteArray(reinterpret_cast<const char*>(RxFrame + 4), RxFrame[1] - 0x2B);
    }
    row.status = QByteArray(reinterpret_cast<const char*>(StatusBytes), 6);
    row.flags = ErrorFlags;
    row.verdict =
        records::CommandVerdict(false, !(ErrorFlags & (ErrNoResponse | ErrPortNotOpen)), failed);
    // The time runs from request; for example, 1,500,000,000 ns gives 1500 ms.
    row.ms = static_cast<double>(tk().monotonicNs() - startNs_) / 1e6;
    currentAnswered_ = true;
    writer_.putCommand(row);
    // A number that may have reached the printer is given: the printer's common error
    // alone says it was not used.
    if (currentNumber_ && !(ErrorFlags & ErrCommon)) {
        records::NumberRow number;
        number.line = row.line;
        number.command = row.command;
        number.data = row.data;
        writer_.addNumber(row.seq, number);
    }
}

void RunRecording::waiting() {
    // A wait of the script is where others may read the record: it holds every command
    // line before it.
    writer_.flush();
}

void RunRecording::refused(const QByteArray& text) {
    if (!writer_.active()) {
        return;
    }
    flush();
    current_ = records::CommandRow();
    current_.seq = ++seq_;
    current_.line = lineNumber_;
    current_.scriptLine = stored_;
    current_.command = -1;
    current_.verdict = records::CommandVerdict(true, false, false);
    current_.note = text;
    // A refused line is written at once and not kept as current, so flush never adds it to the
    // totals.
    writer_.putCommand(current_);
    hasCurrent_ = false;
}

void RunRecording::finish(const RunVerdict& verdict, int status) {
    if (!writer_.active()) {
        return;
    }
    // A request whose response never came is written here, because response never wrote it.
    if (hasCurrent_ && !currentAnswered_) {
        // Sent and never answered (the run stopped in its exchange): recorded so.
        if (TxLength >= 10) {
            current_.command = TxFrame[3];
            current_.data = QByteArray(reinterpret_cast<const char*>(TxFrame + 4), TxLength - 10);
        }
        current_.flags = ErrorFlags;
        current_.verdict = records::CommandVerdict(false, false, true);
        current_.ms = static_cast<double>(tk().monotonicNs() - startNs_) / 1e6;
        writer_.putCommand(current_);
    }
    flush();
    claiming_ = false;
    if (writer_.failed()) {
        // A failed writer raises the status to at least ExitUsage.
        status = std::max<int>(status, runner::ExitUsage);
    }
    // A number not sent because the line refused it is no line that cannot run: it gives
    // its own status.
    RunVerdict outcome = verdict;
    // Claim refusals are taken out of the refused lines, never going below zero: 3 refused lines
    // with 2 claim refusals leave 1, which counts as a script error.
    outcome.refusedLines = std::max(0, outcome.refusedLines - claimRefusals_);
    // raised_ joins the status, so a claim problem shows even when every command passed.
    exit_ = WindowExitStatus(outcome, failedCount_, noAnswer_, std::max(status, raised_));
    records::RunEnd end;
    end.ended = records::RecordTimeNow();
    end.exitStatus = exit_;
    end.sent = sent_;
    end.passed = passed_;
    end.failed = failedCount_;
    end.noAnswer = noAnswer_;
    if (!verdict.error.isEmpty()) {
        // What failed the run beyond its commands.
        end.details.insert(QStringLiteral("error"), verdict.error);
    }
    if (!measurements_.isEmpty()) {
        end.details.insert(QStringLiteral("measurements"), script::MeasurementsJson(measurements_));
        measurements_.clear();
    }
    writer_.finish(end);
}

void RunRecording::measured(const script::Measurement& m) {
    // Measurements beyond runner::MaxKeptMeasurements are dropped without notice.
    if (measurements_.size() < runner::MaxKeptMeasurements) {
        measurements_.append(m);
    }
}

void RunRecording::auditRow(const records::AuditRow& row) {
    writer_.addAuditRow(++auditSeq_, row);
}

void RunRecording::finishOperation(int status, const QJsonObject& details, int sent, int passed) {
    if (!writer_.active()) {
        return;
    }
    // The caller's counts are recorded as given, and failed is derived from them: 5 sent and 3
    // passed give 2.
    exit_ = writer_.failed() ? std::max<int>(status, runner::ExitUsage) : status;
    records::RunEnd end;
    end.ended = records::RecordTimeNow();
    end.exitStatus = exit_;
    end.details = details;
    end.sent = sent;
    end.passed = passed;
    end.failed = sent - passed;
    writer_.finish(end);
}

int RunRecording::pendingCount(QString* error) {
    // With no station open nothing is pending, and error is left untouched.
    return station_.isOpen() ? records::PendingCount(station_, error) : 0;
}

int WindowExitStatus(const RunVerdict& v, int failedCommands, int noAnswer, int status) {
    // A cancel without a lost port returns ExitStopped at once and ignores every count. The later
    // checks only ever raise the status, never lower it.
    if (v.cancelled && !v.portLost) {
        return runner::ExitStopped;
    }
    if (v.refusedLines > 0) {
        status = std::max<int>(status, runner::ExitScriptError);
    }
    if (noAnswer > 0 || v.portLost) {
        status = std::max<int>(status, runner::ExitLinkFailed);
    }
    if (failedCommands > 0 || v.failedMeasurements > 0) {
        status = std::max<int>(status, runner::ExitCommandFailed);
    }
    return status;
}
