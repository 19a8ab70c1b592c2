#pragma once

// The number a query of a results database gives (its first row's first column), and the
// integrity check of a station's database.

#include <QSqlDatabase>
#include <QString>

// -1, with a warning naming the query and the error, when the query fails or gives no row.
int Count(QSqlDatabase& db, const QString& sql);

// What SQLite's integrity check of the database says: "ok" when it is consistent.
QString IntegrityCheck(QSqlDatabase& db);
