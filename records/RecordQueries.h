#pragma once

// The two questions a line asks its records, put to a station's database or the line's
// (the same SQL for both): a unit's runs, newest first, and per station and day the units
// tested, passed and failed, the first-pass yield and the command lines that failed most.

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace records {

struct HistoryRun {
    QString runId;
    QString unitId;
    QString station;
    QString kind;
    QString started;
    QString ended;
    bool finished = false;
    int exitStatus = -1;  // -1: unfinished
    int sent = 0;
    int passed = 0;
    int failed = 0;
    int noAnswer = 0;
    QString script;
    QString subject;
};

// A script line that failed: in how many runs of the day.
struct FailedLine {
    QString script;
    int line = 0;
    int command = -1;
    int failures = 0;
};

struct DaySummary {
    QString station;
    QString day;     // YYYY-MM-DD, UTC
    int tested = 0;  // units with a finished run that day (a run without a unit counts alone)
    int passed = 0;  // ... whose last run of the day passed
    int failed = 0;  // ... whose last run of the day failed
    double firstPassYield = 0;      // ... whose first run of the day passed, over tested
    QList<FailedLine> failedLines;  // the lines that failed most, most first (at most 5)
};

bool UnitHistory(QSqlDatabase& db, const QString& unitId, QList<HistoryRun>* runs, QString* error);
bool ResultsSummary(QSqlDatabase& db, QList<DaySummary>* days, QString* error);
// The same for one station (when `station` is not null) and one day, YYYY-MM-DD in UTC (when
// `day` is not null).
bool ResultsSummary(QSqlDatabase& db, const QString& station, const QString& day,
                    QList<DaySummary>* days, QString* error);

// A finished run of a station's day, for its list of the last printers.
struct StationRun {
    QString ended;  // as stored (UTC)
    QString unitId;
    int exitStatus = 0;
    QString firstFailure;  // the first command line that did not pass, or the run's error
};

// The finished runs of `station` on `day` (YYYY-MM-DD, UTC), newest first, at most `limit`.
bool StationDayRuns(QSqlDatabase& db, const QString& station, const QString& day, int limit,
                    QList<StationRun>* runs, QString* error);

enum class ReportFormat { Text, Csv, Json };

QByteArray FormatHistory(const QList<HistoryRun>& runs, ReportFormat format);
QByteArray FormatSummary(const QList<DaySummary>& days, ReportFormat format);

}  // namespace records
