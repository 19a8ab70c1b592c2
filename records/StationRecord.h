#pragma once

// The station's results database: a SQLite file every run is written into as it happens
// (a run is a row from its start, each command a row once answered), so that a run cut
// short by a kill or a power cut stays there, marked unfinished, with what it did. The
// file is in WAL mode; every write is a transaction of its own, committed at once, unless
// command, number and audit rows are grouped (setCommitDelay).

#include "records/RunRecord.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace records {

// The station's database when none is named: results.sqlite in the tool's folder under
// the user's data folder ($XDG_DATA_HOME, by default ~/.local/share/tarvik/).
QString DefaultResultsPath();

// A run waiting to go to the line database.
struct PendingRun {
    QString runId;
    bool finished = false;
};

class StationRecord {
public:
    StationRecord();
    ~StationRecord();
    StationRecord(const StationRecord&) = delete;
    StationRecord& operator=(const StationRecord&) = delete;

    // Opens (creating it and its folder when needed) the database at `path` and brings
    // its schema up to date. False with `error` set when it cannot be written.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return open_; }
    void close();
    QString path() const { return path_; }
    // The connection, every row written so far in it (a group waiting is committed first).
    QSqlDatabase& database();

    // Command, number and audit rows written within `ms` of the first not yet written are
    // kept in memory and written in one transaction: by commitIfDue(), which a program that
    // talks to a printer calls as each answer begins to come (so that neither the
    // statements nor the commit hold up the next exchange), by a timer of the event loop
    // at twice `ms` when no answer came meanwhile, and at once by flush() and by every
    // other write. A program killed loses at most those last 2 × `ms` of rows; the file
    // stays consistent. A group holds at most MaxGroupRows rows: one that fills up is
    // written at once. 0, the default: every row is written and committed as it comes.
    void setCommitDelay(int ms);
    // The delay the runner and the window use.
    static constexpr int GroupedCommitDelayMs = 10;
    static constexpr int MaxGroupRows = 256;
    // Writes and commits the rows of the group. False with `error` set when that, or an
    // earlier write of the timer, failed: the rows it held are not in the file.
    bool flush(QString* error);
    // Writes the group when its first row is at least the commit delay old.
    void commitIfDue();

    // The run's row, unfinished.
    bool beginRun(const RunStart& run, QString* error);
    // The unit of a run, once known.
    bool setUnitId(const QString& runId, const QString& unitId, QString* error);
    // A command line, written again when it changes (a retry).
    bool putCommand(const QString& runId, const CommandRow& row, QString* error);
    bool addNumber(const QString& runId, int seq, const NumberRow& number, QString* error);
    // An audit row, written when its Z-report is done (grouped as command rows are).
    bool addAuditRow(const QString& runId, int seq, const AuditRow& row, QString* error);
    // The run's end: its row finished, its audit rows, in one transaction.
    bool finishRun(const QString& runId, const RunEnd& end, QString* error);

    // Runs not yet sent to the line, oldest first: finished ones, and unfinished ones
    // whose program is gone (killed, a power cut) and will never finish them.
    QList<PendingRun> pendingRuns(QString* error);
    bool markForwarded(const QString& runId, QString* error);

private:
    // A row of a group: written and committed at once without a delay, else kept until the
    // group is written (the timer started with the group's first row). False with `error`
    // set when the row, or an earlier group, could not be written.
    bool addToGroup(std::function<bool(QString*)> write, QString* error);
    void commitGroup();

    QSqlDatabase db_;
    QString connection_;
    QString path_;
    bool open_ = false;
    std::unique_ptr<QSqlQuery> putCommand_;
    std::unique_ptr<QSqlQuery> addNumber_;
    std::unique_ptr<QSqlQuery> addAuditRow_;
    int commitDelayMs_ = 0;
    std::vector<std::function<bool(QString*)>> group_;  // the rows not yet written, in order
    QString groupError_;  // why a group could not be written; empty while none has
    QTimer groupTimer_;
    QElapsedTimer groupAge_;
};

}  // namespace records
