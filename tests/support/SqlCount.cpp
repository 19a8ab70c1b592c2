/*
 * Runs SQL against an open database for tests. Count and IntegrityCheck read the first column of
 * the first row, and AddWaitingRuns inserts one row per number that a recursive common table
 * expression yields.
 */
#include "support/SqlCount.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

int Count(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        qWarning() << sql << q.lastError().text();
        return -1;
    }
    return q.value(0).toInt();
}

// With count 3, n yields 1, 2 and 3, and the insert makes run-00001 to run-00003, whose times
// differ only in the fractional digits 00001 to 00003.
bool AddWaitingRuns(QSqlDatabase& db, int count) {
    QSqlQuery q(db);
    // The count goes in by concatenation: the statement's own %05d is no argument marker.
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
        QString::number(count) +
        QStringLiteral(
            ") INSERT INTO runs (run_id, kind, station, started, ended, finished, "
            "exit_status) SELECT printf('run-%05d', i), 'script', 's1', "
            "printf('2000-01-01T00:00:00.%05d', i), printf('2000-01-01T00:00:00.%05d', "
            "i), 1, 0 FROM n");
    if (!q.exec(sql)) {
        qWarning() << q.lastError().text();
        return false;
    }
    return true;
}

QString IntegrityCheck(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next()) {
        return q.lastError().text();
    }
    return q.value(0).toString();
}
