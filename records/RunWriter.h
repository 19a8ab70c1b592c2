#pragma once

// One run written into the station's results database as it happens: its row first (a new
// run id), each command line once answered, the numbers it gave, its end. The first write
// that fails is kept, with what was being written, and the run writes nothing more: its
// owner tells it once and the run cannot pass.

#include "records/LineDatabase.h"
#include "records/RunRecord.h"
#include "records/StationRecord.h"

#include <QJsonObject>
#include <QString>

namespace records {

// A new run id: a UUID without braces.
QString NewRunId();

// The verdict word of a command row: "not sent" for a line that could not run, "no answer"
// when no valid answer came, else "failed" or "passed".
QString CommandVerdict(bool notSent, bool answered, bool failed);

class RunWriter {
public:
    explicit RunWriter(StationRecord& station) : station_(station) {}

    // The run's row, unfinished. `start.runId` and `start.started` are filled when empty.
    // False when it cannot be written (failed() then holds why).
    bool begin(RunStart start);
    // The run's row is written and its end is not.
    bool active() const { return active_; }
    const QString& runId() const { return runId_; }

    // A command line as it stands (again after a retry: the same seq).
    void putCommand(const CommandRow& row);
    void addNumber(int seq, const NumberRow& number);
    // An audit row as its Z-report is done (`seq` from 1).
    void addAuditRow(int seq, const AuditRow& row);
    void setUnitId(const QString& unitId);
    // Commits the rows written so far (the station may hold them for a grouped commit).
    void flush();
    // The run's end: its row finished, and the audit rows not added before.
    void finish(const RunEnd& end);

    // A write of this run failed; error() says which and why, as one line.
    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    void fail(const QString& what, const QString& error);
    bool writing() const { return active_ && error_.isEmpty(); }

    StationRecord& station_;
    QString runId_;
    bool active_ = false;
    QString error_;
};

// How many runs of the station wait for the line (finished, or cut short by a program that
// is gone); -1 with `error` set when the database cannot be read.
int PendingCount(StationRecord& station, QString* error);

// The red line logged instead of a number that may not be sent, `data` of `command` (as a
// request line shows them, Windows-1251 bytes in `data`): one another station has given,
// with who had it; or, with no holder, one that could not be claimed because the line's
// database cannot be reached (`error`).
QByteArray ClaimTakenLine(int command, const QByteArray& data, const ClaimHolder& holder);
QByteArray ClaimUnreachableLine(int command, const QByteArray& data, const QString& error);

// An audit row from its object in a summary's "zreports" (the keys of the JSON summary).
AuditRow AuditRowFromJson(const QJsonObject& o);

// Text for a count of runs waiting: "1 record waits", "3 records wait".
QString RecordsWaitText(int count);

}  // namespace records
