#pragma once

// The station's results database: a SQLite file every run is written into as it happens
// (a run is a row from its start, each command a row once answered), so that a run cut
// short by a kill or a power cut stays there, marked unfinished, with what it did. The
// file is in WAL mode; every write is a transaction of its own, committed at once, unless
// the commits of command, number and audit rows are grouped (setCommitDelay).

#include "records/RunRecord.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTimer>
#include <memory>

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
    QSqlDatabase& database() { return db_; }

    // Command, number and audit rows written within `ms` of the first not yet committed go into
    // one transaction, committed by a timer of the event loop (while the program waits for
    // the printer) or at once by flush() and by every other write. A program killed loses
    // at most those `ms` of rows; the file stays consistent. 0, the default: every row is
    // committed as it is written.
    void setCommitDelay(int ms);
    // The delay the runner and the window use: a run killed loses at most these last
    // milliseconds of lines, and on a paced line the commit falls in a wait for the
    // printer's answer.
    static constexpr int GroupedCommitDelayMs = 10;
    // Commits the rows written so far. False with `error` set when that, or an earlier
    // commit of the timer, failed: the rows it held are not in the file.
    bool flush(QString* error);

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
    // Before a grouped row: a transaction open (and the timer started) when none is.
    bool openGroup(QString* error);
    void commitGroup();

    QSqlDatabase db_;
    QString connection_;
    QString path_;
    bool open_ = false;
    std::unique_ptr<QSqlQuery> putCommand_;
    std::unique_ptr<QSqlQuery> addNumber_;
    std::unique_ptr<QSqlQuery> addAuditRow_;
    int commitDelayMs_ = 0;
    bool inGroup_ = false;
    QString groupError_;  // why a commit of the timer failed; empty while none has
    QTimer groupTimer_;
};

}  // namespace records
