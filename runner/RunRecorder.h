#pragma once

// A run's record in the results databases: the station's, written as the run happens
// (its start, every command line once answered, the numbers it gave, each Z-report of an
// audit once done, its end), and the
// line's, where finished runs are sent afterwards and numbers are claimed before they go
// to the printer.

#include "link/Exchange.h"
#include "records/LineDatabase.h"
#include "records/StationRecord.h"
#include "runner/JUnitReport.h"
#include "runner/RunOptions.h"
#include "runner/RunSummary.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdio>
#include <functional>
#include <memory>

namespace runner {

// Whether the script (a file's bytes) has increment lines, whose numbers are claimed.
bool ScriptGivesNumbers(const QByteArray& script);

class RunRecorder {
public:
    RunRecorder() = default;
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // Where problems are told (standard error).
    using ErrorPrinter = std::function<void(const QString&)>;

    // Opens the station's database (unless --no-results) and takes the line's address.
    // False with `error` set when the station's database cannot be written or --line-db
    // is not a PostgreSQL URI.
    bool open(const RunOptions& options, QString* error);
    bool recording() const { return station_.isOpen(); }
    bool hasLine() const { return hasLine_; }
    records::StationRecord& station() { return station_; }
    records::LineDatabase& line() { return line_; }

    // A new run: its row, unfinished, with a new run id.
    void beginRun(const RunOptions& options, const RunSummary& summary);
    QString runId() const { return runId_; }
    // The unit, once read from the printer: in the run's row and in the claims.
    void setUnitId(const QString& unitId);
    // A command line as it stands (again after a retry). The station commits the lines of
    // a run in groups, a few milliseconds after the first of a group, while the run waits
    // for the printer.
    void command(const CommandRecord& record);
    // Commits the lines recorded so far: before the run waits for anything but an answer.
    void flush();
    // A Z-report of an audit as it is done: an object of the summary's "zreports".
    void auditRow(const QJsonObject& row);
    // Claims the number `data` of `command` in the line database for this run: empty when
    // it may be sent (or there is no line database), else the red line logged instead, with
    // `status` the exit status it gives.
    QByteArray claim(int command, const QByteArray& data, int* status);
    // Gives back a number the printer refused.
    void release(int command, const QByteArray& data);
    // The run's end; then, with a line database, the waiting runs are sent. Fills
    // "pending_line_records" in the summary's details when there is a line database.
    void finishRun(RunSummary& summary);
    // A write of this run failed (told once on standard error): the run cannot pass.
    bool failed() const { return failed_; }

    void setErrorPrinter(ErrorPrinter printer) { printError_ = std::move(printer); }

private:
    void fail(const QString& what, const QString& error);

    records::StationRecord station_;
    // Writes the station's group of rows while an answer comes.
    std::unique_ptr<AnswerTimeWork> commitAfterRequest_;
    records::LineDatabase line_;
    bool hasLine_ = false;
    QString runId_;
    QString stationName_;
    QString unitId_;
    bool begun_ = false;
    bool failed_ = false;
    int numbers_ = 0;
    int auditRows_ = 0;
    QList<CommandRecord> early_;  // lines refused before the run's row was written
    ErrorPrinter printError_;
};

}  // namespace runner
