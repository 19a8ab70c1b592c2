/*
 * Records one run through a StationRecord. begin writes the run's row and makes the writer active.
 * The put, add, set and flush calls reach the station only while writing() holds, that is, while
 * the writer is active and has no error. finish writes the end and makes the writer inactive. fail
 * keeps only the first error, so after one failed write every later call does nothing. The file
 * also builds the red log lines for numbers that may not be sent, reads audit rows from JSON, and
 * counts and words the runs waiting for the line.
 */
#include "records/RunWriter.h"

#include "records/Schema.h"
#include "toolkit/Cp1251.h"

#include <QUuid>

namespace records {

QString NewRunId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString CommandVerdict(bool notSent, bool answered, bool failed) {
    if (notSent) {
        return QStringLiteral("not sent");
    }
    if (!answered) {
        return QStringLiteral("no answer");
    }
    return failed ? QStringLiteral("failed") : QStringLiteral("passed");
}

void RunWriter::fail(const QString& what, const QString& error) {
    if (error_.isEmpty()) {
        error_ = QStringLiteral("cannot record the run in %1 (%2): %3")
                     .arg(station_.path(), what, error);
    }
}

// begin clears the error and the active flag before it tries. If the row cannot be written, runId_
// still holds the new id but active_ stays false, so every later write of this run is skipped.
bool RunWriter::begin(RunStart start) {
    if (start.runId.isEmpty()) {
        start.runId = NewRunId();
    }
    if (start.started.isEmpty()) {
        start.started = RecordTimeNow();
    }
    runId_ = start.runId;
    active_ = false;
    error_.clear();
    QString error;
    if (!station_.isOpen()) {
        fail(QStringLiteral("its start"), QStringLiteral("the database is not open"));
        return false;
    }
    if (!station_.beginRun(start, &error)) {
        fail(QStringLiteral("its start"), error);
        return false;
    }
    active_ = true;
    return true;
}

void RunWriter::putCommand(const CommandRow& row) {
    QString error;
    if (writing() && !station_.putCommand(runId_, row, &error)) {
        fail(QStringLiteral("line %1").arg(row.line), error);
    }
}

void RunWriter::addNumber(int seq, const NumberRow& number) {
    QString error;
    if (writing() && !station_.addNumber(runId_, seq, number, &error)) {
        fail(QStringLiteral("the number of line %1").arg(number.line), error);
    }
}

void RunWriter::addAuditRow(int seq, const AuditRow& row) {
    QString error;
    if (writing() && !station_.addAuditRow(runId_, seq, row, &error)) {
        fail(QStringLiteral("Z-report %1").arg(row.z), error);
    }
}

void RunWriter::setUnitId(const QString& unitId) {
    QString error;
    if (writing() && !station_.setUnitId(runId_, unitId, &error)) {
        fail(QStringLiteral("its unit"), error);
    }
}

void RunWriter::flush() {
    QString error;
    if (writing() && !station_.flush(&error)) {
        fail(QStringLiteral("its command lines"), error);
    }
}

// active_ goes false even when the end could not be written, or when nothing was written at all,
// so no further rows go out under this run id.
void RunWriter::finish(const RunEnd& end) {
    QString error;
    if (writing() && !station_.finishRun(runId_, end, &error)) {
        fail(QStringLiteral("its end"), error);
    }
    active_ = false;
}

// A nonempty `why` is the only sign of failure, so an empty list read without error gives 0.
int PendingCount(StationRecord& station, QString* error) {
    QString why;
    const QList<PendingRun> runs = station.pendingRuns(&why);
    if (!why.isEmpty()) {
        *error = why;
        return -1;
    }
    return static_cast<int>(runs.size());
}

namespace {

// A number in a log line: its command and data, as a request line shows them.
QByteArray NumberText(int command, const QByteArray& data) {
    return QByteArray::number(command) + ",\"" + data + '"';
}

QByteArray OrDash(const QString& text) {
    return text.isEmpty() ? QByteArray("-") : ToCp1251(text);
}

}  // namespace

// OrDash prints "-" for an empty station or unit. For example, command 5 with data 123 and no
// station gives `!! Number 5,"123" already given by station -, unit <unit> at <claimed>, not
// sent`.
QByteArray ClaimTakenLine(int command, const QByteArray& data, const ClaimHolder& holder) {
    return "!! Number " + NumberText(command, data) + " already given by station " +
           OrDash(holder.station) + ", unit " + OrDash(holder.unitId) + " at " +
           holder.claimed.toLatin1() + ", not sent";
}

QByteArray ClaimUnreachableLine(int command, const QByteArray& data, const QString& error) {
    return "!! Number " + NumberText(command, data) +
           " cannot be claimed, the line database cannot be reached (" + ToCp1251(error) +
           "), not sent";
}

// A missing key gives 0 or an empty string, since QJsonValue converts an undefined value to those.
AuditRow AuditRowFromJson(const QJsonObject& o) {
    AuditRow a;
    a.z = o.value(QStringLiteral("z")).toInt();
    a.verdict = o.value(QStringLiteral("verdict")).toString();
    a.document = o.value(QStringLiteral("document")).toString();
    a.dateTime = o.value(QStringLiteral("date_time")).toString();
    a.lines = o.value(QStringLiteral("lines")).toInteger();
    a.bytes = o.value(QStringLiteral("bytes")).toInteger();
    a.storedDigest = o.value(QStringLiteral("stored_digest")).toString();
    a.computedDigest = o.value(QStringLiteral("computed_digest")).toString();
    a.printerVerdict = o.value(QStringLiteral("printer_verdict")).toString();
    a.note = o.value(QStringLiteral("note")).toString();
    return a;
}

// Every count other than 1 takes the plural, so 0 gives "0 records wait".
QString RecordsWaitText(int count) {
    return count == 1 ? QStringLiteral("1 record waits")
                      : QStringLiteral("%1 records wait").arg(count);
}

}  // namespace records
