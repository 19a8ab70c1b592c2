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
