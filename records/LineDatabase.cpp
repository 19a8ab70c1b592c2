/*
 * Keeps one Qt SQL connection to the line's PostgreSQL database and uses it for two jobs: copying
 * finished runs out of a station's database, and claiming or releasing numbers in the claims
 * table. ParseLineUrl turns a URI into the address, and every method that talks to the line calls
 * connect() first, which opens the connection lazily. A failed statement on the line's connection
 * closes it, so the next call opens a fresh one. ForwardPending drives forwardRun over the
 * station's pending runs in order. Each run goes in one line transaction, and the station marks it
 * forwarded only after that transaction commits.
 */
#include "records/LineDatabase.h"

#include "records/Schema.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

namespace records {

namespace {

// Gives each connection a process-wide number, so every LineDatabase, in any thread, registers its
// own Qt SQL connection name; fetchAndAddOrdered hands out a new value on each call.
QAtomicInt ConnectionCount;

// The columns sent of each table, the run's row first.
const char* const RunColumns =
    "run_id, kind, unit_id, station, host, port, port_name, script, script_sha256, subject, "
    "tool_version, started, ended, finished, exit_status, sent, passed, failed, no_answer, "
    "details, owner_pid";
// Each entry is a table name and its column list. The same list is used for the SELECT on the
// station and the INSERT on the line, so a column added here has to exist in both databases.
const char* const ChildTables[][2] = {
    {"commands",
     "run_id, seq, line, script_line, command, data, answer, status, flags, verdict, note, ms"},
    {"numbers", "run_id, seq, line, command, data"},
    {"audit_rows",
     "run_id, seq, z, verdict, document, date_time, lines, bytes, stored_digest, "
     "computed_digest, printer_verdict, note"},
};

// Builds the bind marks for an INSERT: a count of 3 gives "?, ?, ?", and a count of 0 gives an
// empty string.
QString Placeholders(int count) {
    QStringList marks;
    for (int k = 0; k < count; ++k) {
        marks << QStringLiteral("?");
    }
    return marks.join(QStringLiteral(", "));
}

// Counts commas and adds one, so "run_id, seq, line, command, data" gives 5. The list therefore
// may hold no comma other than the separators.
int ColumnCount(const char* columns) {
    return static_cast<int>(QByteArray(columns).count(',')) + 1;
}

}  // namespace

bool ParseLineUrl(const QString& text, LineAddress* address, QString* error) {
    const QUrl url(text, QUrl::StrictMode);
    // Both scheme spellings libpq accepts are taken. Anything else, or text QUrl rejects in strict
    // mode, returns false and leaves *address untouched.
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") &&
                           url.scheme() != QLatin1String("postgres"))) {
        *error = QStringLiteral(
                     "--line-db needs a PostgreSQL URI (postgresql://user@host/db), "
                     "not %1")
                     .arg(text);
        return false;
    }
    LineAddress a;
    a.host = url.host(QUrl::FullyDecoded);
    // -1 when the URI names no port; connect() then leaves the driver's default port.
    a.port = url.port(-1);
    a.user = url.userName(QUrl::FullyDecoded);
    a.password = url.password(QUrl::FullyDecoded);
    a.database = url.path(QUrl::FullyDecoded);
    if (a.database.startsWith(QLatin1Char('/'))) {
        a.database.remove(0, 1);
    }
    QStringList options;
    bool timeoutGiven = false;
    // Parameters of the query part override the authority, as libpq reads them.
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            a.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            a.port = value.toInt(&ok);
            // A port parameter such as "abc", "0" or "70000" is refused and ends the parse.
            if (!ok || a.port <= 0 || a.port > 65535) {
                *error = QStringLiteral("--line-db: the port %1 is not a port").arg(value);
                return false;
            }
        } else if (key == QLatin1String("user")) {
            a.user = value;
        } else if (key == QLatin1String("password")) {
            a.password = value;
        } else if (key == QLatin1String("dbname")) {
            a.database = value;
        } else {
            // Other keys go to the driver as key=value pairs joined by ';', so a ';' inside a
            // value would read as a second option. Such a value is refused. For example,
            // "?sslmode=require" becomes "sslmode=require".
            if (value.contains(QLatin1Char(';'))) {
                *error = QStringLiteral("--line-db: the parameter %1 holds a ';'").arg(key);
                return false;
            }
            // A connect_timeout given by the caller is kept as given, and the default below is
            // then left out.
            timeoutGiven = timeoutGiven || key == QLatin1String("connect_timeout");
            options << key + QLatin1Char('=') + value;
        }
    }
    // A line database that cannot be reached must not hold a station up for long.
    if (!timeoutGiven) {
        options << QStringLiteral("connect_timeout=3");
    }
    // With no parameters in the URI, options is just "connect_timeout=3".
    a.options = options.join(QLatin1Char(';'));
    *address = a;
    return true;
}

LineDatabase::LineDatabase() = default;

// Closing here removes the named connection from Qt's registry when the object goes away.
LineDatabase::~LineDatabase() {
    close();
}

// Closes the connection, drops the handle and removes the registered name. A second call finds
// nothing to remove because the name was cleared, and only resets the fields.
void LineDatabase::close() {
    if (db_.isValid()) {
        db_.close();
    }
    // Drops this copy before removeDatabase, so no QSqlDatabase held here still refers to the
    // connection when Qt removes it; otherwise Qt warns that the connection is still in use.
    db_ = QSqlDatabase();
    if (!connection_.isEmpty()) {
        QSqlDatabase::removeDatabase(connection_);
        connection_.clear();
    }
    connected_ = false;
}

// Returns at once when already connected. Otherwise it starts from a clean state, registers a
// connection under a new name, applies the address, opens it and runs EnsureSchema. Any failure
// closes again and leaves connected_ false, so the next call starts from scratch.
bool LineDatabase::connect(QString* error) {
    if (connected_) {
        return true;
    }
    close();
    // A new name on each attempt, for example suffix 0 for the process's first connect and 1 for a
    // reconnect, so a reconnect does not reuse the name it just removed.
    connection_ = QStringLiteral("tarvik-line-%1").arg(ConnectionCount.fetchAndAddOrdered(1));
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    // An invalid handle here means Qt could not provide the QPSQL driver.
    if (!db_.isValid()) {
        *error = QStringLiteral("the PostgreSQL driver of Qt SQL is missing (libqt6sql6-psql)");
        close();
        return false;
    }
    db_.setHostName(address_.host);
    // A port of -1, when none was given, leaves the driver's default.
    if (address_.port > 0) {
        db_.setPort(address_.port);
    }
    db_.setDatabaseName(address_.database);
    db_.setUserName(address_.user);
    db_.setPassword(address_.password);
    db_.setConnectOptions(address_.options);
    if (!db_.open()) {
        *error = SqlErrorText(db_.lastError());
        close();
        return false;
    }
    // EnsureSchema runs on every new connection before connected_ is set, so a failure there
    // leaves the object unconnected.
    if (!EnsureSchema(db_, error)) {
        close();
        return false;
    }
    connected_ = true;
    return true;
}

// Reads the run's row from the station and inserts it on the line with a forwarded time. Only when
// that insert adds a row are the child tables copied, row by row, inside the same transaction.
// After the commit, the station marks the run forwarded.
bool LineDatabase::forwardRun(StationRecord& station, const QString& runId, QString* error) {
    if (!connect(error)) {
        return false;
    }
    QSqlDatabase& from = station.database();
    // Failures on the line's side roll back, set the error and close the connection. Failures
    // reading the station's database roll back but keep the line connection.
    auto lost = [&](const QSqlError& e) {
        *error = SqlErrorText(e);
        db_.rollback();
        close();
        return false;
    };
    if (!db_.transaction()) {
        return lost(db_.lastError());
    }
    QSqlQuery read(from);
    read.setForwardOnly(true);
    read.prepare(
        QStringLiteral("SELECT %1 FROM runs WHERE run_id = ?").arg(QLatin1String(RunColumns)));
    read.addBindValue(runId);
    // A runId with no row and no SQL error gives the "not in the station's database" message.
    if (!read.exec() || !read.next()) {
        *error = read.lastError().isValid() ? SqlErrorText(read.lastError())
                                            : QStringLiteral(
                                                  "run %1 is not in the station's "
                                                  "database")
                                                  .arg(runId);
        db_.rollback();
        return false;
    }
    // Binding is positional: the 21 station values in RunColumns' order, then the forwarded time
    // as the 22nd mark.
    const int runColumns = ColumnCount(RunColumns);
    QSqlQuery write(db_);
    write.prepare(QStringLiteral("INSERT INTO runs (%1, forwarded) VALUES (%2, ?) "
                                 "ON CONFLICT (run_id) DO NOTHING")
                      .arg(QLatin1String(RunColumns), Placeholders(runColumns)));
    for (int k = 0; k < runColumns; ++k) {
        write.addBindValue(read.value(k));
    }
    write.addBindValue(RecordTimeNow());
    if (!write.exec()) {
        return lost(write.lastError());
    }
    // Releases the station's run result before the child queries run on the same station
    // connection.
    read.finish();
    // A run the line has already (sent before, its station's mark lost) stays as it is.
    if (write.numRowsAffected() == 1) {
        for (const auto& table : ChildTables) {
            const QLatin1String name(table[0]);
            const QLatin1String columns(table[1]);
            const int count = ColumnCount(table[1]);
            QSqlQuery rows(from);
            rows.setForwardOnly(true);
            rows.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE run_id = ? ORDER BY seq")
                             .arg(columns, name));
            rows.addBindValue(runId);
            if (!rows.exec()) {
                *error = SqlErrorText(rows.lastError());
                db_.rollback();
                return false;
            }
            // One prepared insert per table is reused for every row, rebinding by index; for
            // "numbers" that is 5 values per row.
            QSqlQuery insert(db_);
            insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(name, columns, Placeholders(count)));
            while (rows.next()) {
                for (int k = 0; k < count; ++k) {
                    insert.bindValue(k, rows.value(k));
                }
                if (!insert.exec()) {
                    return lost(insert.lastError());
                }
            }
        }
    }
    // The station is marked only after the commit. If marking fails, the run stays pending, and
    // the next send meets the conflict branch instead of copying its rows twice.
    if (!db_.commit()) {
        return lost(db_.lastError());
    }
    return station.markForwarded(runId, error);
}

// Inserts a claim keyed by (command, data), and a new row means Claimed. On a conflict it reads
// the holder: the same run id counts as Claimed, and another run id gives Taken with holder
// filled. A failed statement closes the connection and the loop tries once more on a new one. Two
// attempts without an answer, or a failed connect, give Unreachable.
ClaimOutcome LineDatabase::claim(int command, const QByteArray& data, const QString& runId,
                                 const QString& station, const QString& unitId, ClaimHolder* holder,
                                 QString* error) {
    // One attempt on the connection held, one more on a new one when that was lost.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect(error)) {
            return ClaimOutcome::Unreachable;
        }
        QSqlQuery insert(db_);
        insert.prepare(
            QStringLiteral("INSERT INTO claims (command, data, run_id, station, unit_id, claimed) "
                           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (command, data) DO NOTHING"));
        insert.addBindValue(command);
        // Null values are bound as empty ones, so these columns do not hold SQL NULL. The SELECT
        // below and release() make the same substitution, so their keys match the stored row.
        insert.addBindValue(data.isNull() ? QByteArray("") : data);
        insert.addBindValue(runId);
        insert.addBindValue(station.isNull() ? QStringLiteral("") : station);
        insert.addBindValue(unitId.isNull() ? QStringLiteral("") : unitId);
        insert.addBindValue(RecordTimeNow());
        if (!insert.exec()) {
            *error = SqlErrorText(insert.lastError());
            close();
            continue;
        }
        if (insert.numRowsAffected() == 1) {
            return ClaimOutcome::Claimed;
        }
        QSqlQuery who(db_);
        who.prepare(QStringLiteral(
            "SELECT run_id, station, unit_id, claimed FROM claims WHERE command = ? AND "
            "data = ?"));
        who.addBindValue(command);
        who.addBindValue(data.isNull() ? QByteArray("") : data);
        if (!who.exec()) {
            *error = SqlErrorText(who.lastError());
            close();
            continue;
        }
        if (who.next()) {
            holder->runId = who.value(0).toString();
            holder->station = who.value(1).toString();
            holder->unitId = who.value(2).toString();
            holder->claimed = who.value(3).toString();
            // The same run sending the same number again (a retry) holds it already.
            return holder->runId == runId ? ClaimOutcome::Claimed : ClaimOutcome::Taken;
        }
        // Released between the two statements: try again.
    }
    return ClaimOutcome::Unreachable;
}

// Deletes only a claim held by this run, so a number held by another run stays claimed; deleting
// nothing still returns true.
bool LineDatabase::release(int command, const QByteArray& data, const QString& runId,
                           QString* error) {
    if (!connect(error)) {
        return false;
    }
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("DELETE FROM claims WHERE command = ? AND data = ? AND run_id = ?"));
    q.addBindValue(command);
    q.addBindValue(data.isNull() ? QByteArray("") : data);
    q.addBindValue(runId);
    if (!q.exec()) {
        *error = SqlErrorText(q.lastError());
        close();
        return false;
    }
    return true;
}

const char* const ForwardStoppedText = "the sending was stopped";

// The stop callback is polled before each run until it first returns true, and from then on the
// timer decides. With graceMs 100, runs keep going until 100 ms have passed since the stop was
// seen, and the rest are counted as pending.
ForwardResult ForwardPending(StationRecord& station, LineDatabase& line,
                             const std::function<bool()>& stop, int graceMs) {
    ForwardResult result;
    const QList<PendingRun> runs = station.pendingRuns(&result.error);
    QElapsedTimer stopping;  // since the stop was seen
    for (int k = 0; k < runs.size(); ++k) {
        // Once the stop has been seen, the callback is not asked again.
        if (!stopping.isValid() && stop && stop()) {
            stopping.start();
        }
        if (stopping.isValid() && stopping.elapsed() >= graceMs) {
            result.error = QString::fromLatin1(ForwardStoppedText);
            // pending counts the current run and every run after it: with 10 runs and a stop
            // reached at k = 4, pending is 6.
            result.pending = static_cast<int>(runs.size()) - k;
            return result;
        }
        QString error;
        if (!line.forwardRun(station, runs.at(k).runId, &error)) {
            result.error = error;
            // A failed run counts as pending together with every run after it, and the error is
            // the one forwardRun gave.
            result.pending = static_cast<int>(runs.size()) - k;
            return result;
        }
        ++result.sent;
    }
    return result;
}

}  // namespace records
