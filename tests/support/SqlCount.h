#pragma once

// The number a query of a results database gives (its first row's first column), the
// integrity check of a station's database, and a backlog of runs waiting for the line.

#include <QSqlDatabase>
#include <QString>

// -1, with a warning naming the query and the error, when the query fails or gives no row.
int Count(QSqlDatabase& db, const QString& sql);

// What SQLite's integrity check of the database says: "ok" when it is consistent.
QString IntegrityCheck(QSqlDatabase& db);

// Adds `count` finished runs of station "s1", not yet sent to the line, older than any run
// made today (run ids "run-00001" onwards), in one statement. False, with a warning, when
// that fails.
bool AddWaitingRuns(QSqlDatabase& db, int count);
