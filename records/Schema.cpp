#include "records/Schema.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace records {

namespace {

// Each version's statements; `%BLOB%` stands for the type of bytes. Times are UTC text
// ("2026-12-13T03:11:14.123Z"), so that the day is its first ten characters in both.
const char* const Version1[] = {
    // One row per run of a script, a journal audit or a memory dump.
    "CREATE TABLE runs ("
    " run_id TEXT PRIMARY KEY,"
    " kind TEXT NOT NULL,"  // script, audit, dump
    " unit_id TEXT NOT NULL DEFAULT '',"
    " station TEXT NOT NULL DEFAULT '',"
    " host TEXT NOT NULL DEFAULT '',"
    " port TEXT NOT NULL DEFAULT '',"
    " port_name TEXT NOT NULL DEFAULT '',"
    " script TEXT NOT NULL DEFAULT '',"
    " script_sha256 TEXT NOT NULL DEFAULT '',"
    " subject TEXT NOT NULL DEFAULT '',"  // the audit's range, the dump's memory
    " tool_version TEXT NOT NULL DEFAULT '',"
    " started TEXT NOT NULL,"
    " ended TEXT,"
    " finished INTEGER NOT NULL DEFAULT 0,"
    " exit_status INTEGER,"
    " sent INTEGER NOT NULL DEFAULT 0,"
    " passed INTEGER NOT NULL DEFAULT 0,"
    " failed INTEGER NOT NULL DEFAULT 0,"
    " no_answer INTEGER NOT NULL DEFAULT 0,"
    " details TEXT NOT NULL DEFAULT '{}',"  // the summary's other keys, JSON
    " owner_pid INTEGER NOT NULL DEFAULT 0,"
    " forwarded TEXT)",
    "CREATE INDEX runs_unit ON runs (unit_id, started)",
    "CREATE INDEX runs_station ON runs (station, started)",
    // Every command line of a script run, with the bytes as they went and came.
    "CREATE TABLE commands ("
    " run_id TEXT NOT NULL REFERENCES runs (run_id),"
    " seq INTEGER NOT NULL,"
    " line INTEGER NOT NULL,"
    " script_line %BLOB% NOT NULL,"
    " command INTEGER,"
    " data %BLOB%,"
    " answer %BLOB%,"
    " status %BLOB%,"
    " flags BIGINT NOT NULL DEFAULT 0,"
    " verdict TEXT NOT NULL,"  // passed, failed, no answer, not sent
    " note %BLOB%,"            // the red line of a line that could not run
    " ms DOUBLE PRECISION NOT NULL DEFAULT 0,"
    " PRIMARY KEY (run_id, seq))",
    // The numbers a run gave: each increment line's command and the data sent.
    "CREATE TABLE numbers ("
    " run_id TEXT NOT NULL REFERENCES runs (run_id),"
    " seq INTEGER NOT NULL,"
    " line INTEGER NOT NULL,"
    " command INTEGER NOT NULL,"
    " data %BLOB% NOT NULL,"
    " PRIMARY KEY (run_id, seq))",
    // The rows of a journal audit.
    "CREATE TABLE audit_rows ("
    " run_id TEXT NOT NULL REFERENCES runs (run_id),"
    " seq INTEGER NOT NULL,"
    " z INTEGER NOT NULL,"
    " verdict TEXT NOT NULL,"
    " document TEXT NOT NULL DEFAULT '',"
    " date_time TEXT NOT NULL DEFAULT '',"
    " lines BIGINT NOT NULL DEFAULT 0,"
    " bytes BIGINT NOT NULL DEFAULT 0,"
    " stored_digest TEXT NOT NULL DEFAULT '',"
    " computed_digest TEXT NOT NULL DEFAULT '',"
    " printer_verdict TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (run_id, seq))",
    // The line's numbers: one row per number given, whoever gave it (the line database's
    // table; a station's stays empty).
    "CREATE TABLE claims ("
    " command INTEGER NOT NULL,"
    " data %BLOB% NOT NULL,"
    " run_id TEXT NOT NULL,"
    " station TEXT NOT NULL DEFAULT '',"
    " unit_id TEXT NOT NULL DEFAULT '',"
    " claimed TEXT NOT NULL,"
    " PRIMARY KEY (command, data))",
};

struct Migration {
    const char* const* statements;
    int count;
};

const Migration Migrations[] = {
    {Version1, static_cast<int>(sizeof Version1 / sizeof Version1[0])},
};

bool Exec(QSqlDatabase& db, const QString& sql, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = SqlErrorText(query.lastError());
        return false;
    }
    return true;
}

}  // namespace

QString SqlErrorText(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (text.isEmpty()) {
        text = driver;
    } else if (!driver.isEmpty() && !text.contains(driver)) {
        text = driver + QStringLiteral(": ") + text;
    }
    return text.isEmpty() ? QStringLiteral("unknown database error") : text.simplified();
}

bool IsPostgres(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL");
}

QString RecordTimeNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

bool EnsureSchema(QSqlDatabase& db, QString* error) {
    const bool pg = IsPostgres(db);
    // One writer decides: SQLite takes its write lock at BEGIN IMMEDIATE, PostgreSQL an
    // advisory lock held until the transaction ends. Even the version table is made under
    // it: two stations starting at once on a new line database would otherwise both create
    // it, and PostgreSQL fails the second CREATE TABLE IF NOT EXISTS of a race.
    if (!Exec(db, pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) {
        return false;
    }
    auto fail = [&](const QString& text) {
        *error = text;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (pg && !Exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(2300023)"), error)) {
        return fail(*error);
    }
    if (!Exec(
            db,
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
            error)) {
        return fail(*error);
    }
    QSqlQuery version(db);
    if (!version.exec(QStringLiteral("SELECT MAX(version) FROM schema_version"))) {
        return fail(SqlErrorText(version.lastError()));
    }
    const int current = version.next() && !version.isNull(0) ? version.value(0).toInt() : 0;
    version.finish();
    if (current > SchemaVersion) {
        return fail(QStringLiteral("the database's schema is version %1, newer than this "
                                   "tool's (%2)")
                        .arg(current)
                        .arg(SchemaVersion));
    }
    const QString blob = pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    for (int v = current + 1; v <= SchemaVersion; ++v) {
        const Migration& m = Migrations[v - 1];
        for (int k = 0; k < m.count; ++k) {
            QString sql = QString::fromLatin1(m.statements[k]);
            sql.replace(QLatin1String("%BLOB%"), blob);
            if (!Exec(db, sql, error)) {
                return fail(QStringLiteral("schema version %1: %2").arg(v).arg(*error));
            }
        }
    }
    if (current < SchemaVersion) {
        if (!Exec(db, QStringLiteral("DELETE FROM schema_version"), error) ||
            !Exec(db,
                  QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                      .arg(SchemaVersion),
                  error)) {
            return fail(*error);
        }
    }
    if (!Exec(db, QStringLiteral("COMMIT"), error)) {
        return fail(*error);
    }
    return true;
}

}  // namespace records
