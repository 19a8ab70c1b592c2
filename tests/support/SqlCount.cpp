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

QString IntegrityCheck(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next()) {
        return q.lastError().text();
    }
    return q.value(0).toString();
}
