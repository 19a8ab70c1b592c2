#pragma once

// The schema of a results database, the same tables for the station's SQLite file and the
// line's PostgreSQL database: written once, with the one type the two spell differently
// (bytes: BLOB, BYTEA) filled in per database. The version a database holds is kept in
// `schema_version`; a tool creates the tables or brings them up to its version itself.

#include <QSqlDatabase>
#include <QString>

namespace records {

// The schema version this tool writes.
constexpr int SchemaVersion = 1;

// The SQL error of `query`-like objects, as one line: the driver's text and the database's.
QString SqlErrorText(const class QSqlError& error);

// Creates the tables, or upgrades them to SchemaVersion, in one transaction that holds the
// database's lock (two stations starting at once on an empty line database agree). False,
// with `error` set, when that fails or the database's schema is newer than this tool's.
bool EnsureSchema(QSqlDatabase& db, QString* error);

// Whether `db` is PostgreSQL (else SQLite).
bool IsPostgres(const QSqlDatabase& db);

// The present time as the records write it: UTC, ISO 8601 with milliseconds and a Z.
QString RecordTimeNow();

}  // namespace records
