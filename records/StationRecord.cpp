/*
 * Keeps a station's SQLite results file. open makes the folder, opens the file in WAL mode,
 * ensures the schema and prepares the three row statements; close undoes all of it. Command,
 * number and audit rows go through addToGroup. With a commit delay of 0 each row is written at
 * once. Otherwise it is queued as a closure and committed with the rest of its group in one
 * transaction, when the delay or timer runs out, the group reaches MaxGroupRows, or a flush is
 * asked for. Run-level writes and reads flush first, so queued rows are committed before them. A
 * failed group is kept in groupError_, and every later write fails with it until close.
 */
#include "records/StationRecord.h"

#include "records/Schema.h"

#include <signal.h>
#include <unistd.h>
#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>

namespace records {

namespace {

// Shared by every StationRecord in the process; the atomic increment gives each connection a
// distinct number even when names are made concurrently.
QAtomicInt ConnectionCount;

// Qt needs a distinct name for each connection. The counter is shared by all kinds, so the names
// run "tarvik-station-0", "tarvik-station-1", and so on.
QString NextConnectionName(const char* kind) {
    return QStringLiteral("tarvik-%1-%2")
        .arg(QLatin1String(kind))
        .arg(ConnectionCount.fetchAndAddOrdered(1));
}

bool Run(QSqlQuery& query, QString* error) {
    if (!query.exec()) {
        *error = SqlErrorText(query.lastError());
        return false;
    }
    return true;
}

// A text for a NOT NULL column: Qt binds a null QString as NULL.
QString Text(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

// DO NOTHING on the same (run_id, seq) keeps the first row. finishRun relies on this: its audit
// rows, numbered from 1, skip the seqs already added during the run.
const char* const AuditRowInsert =
    "INSERT INTO audit_rows (run_id, seq, z, verdict, document, date_time, lines, bytes, "
    "stored_digest, computed_digest, printer_verdict, note) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id, seq) DO NOTHING";

// The same prepared query serves every row, so all twelve values are bound again each time, by
// position in AuditRowInsert's column order.
bool PutAuditRow(QSqlQuery& q, const QString& runId, int seq, const AuditRow& a, QString* error) {
    q.bindValue(0, runId);
    q.bindValue(1, seq);
    q.bindValue(2, a.z);
    q.bindValue(3, Text(a.verdict));
    q.bindValue(4, Text(a.document));
    q.bindValue(5, Text(a.dateTime));
    q.bindValue(6, a.lines);
    q.bindValue(7, a.bytes);
    q.bindValue(8, Text(a.storedDigest));
    q.bindValue(9, Text(a.computedDigest));
    q.bindValue(10, Text(a.printerVerdict));
    q.bindValue(11, Text(a.note));
    return Run(q, error);
}

// Whether the program that started a run on this computer has ended without finishing
// it.
bool OwnerGone(qint64 pid) {
    // A pid of 0 or less counts as gone. This covers the column's default of 0, so such a run is
    // never held back as still running.
    if (pid <= 0) {
        return true;
    }
    if (pid == ::getpid()) {
        return false;
    }
    // Signal 0 sends nothing and only checks the process. Only ESRCH counts as gone, so a process
    // that exists but refuses the signal (EPERM) counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

// On Linux, GenericDataLocation is usually ~/.local/share.
QString DefaultResultsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tarvik/results.sqlite");
}

StationRecord::StationRecord() {
    groupTimer_.setSingleShot(true);
    // The single-shot timer is the backstop that commits a group nobody asks to commit; addToGroup
    // starts it when a group's first row arrives.
    QObject::connect(&groupTimer_, &QTimer::timeout, [this]() { commitGroup(); });
}

StationRecord::~StationRecord() {
    close();
}

// A negative delay becomes 0. Switching to 0 commits anything queued, so rows written directly
// afterwards cannot overtake queued ones.
void StationRecord::setCommitDelay(int ms) {
    commitDelayMs_ = std::max(ms, 0);
    if (commitDelayMs_ == 0) {
        commitGroup();
    }
}

bool StationRecord::addToGroup(std::function<bool(QString*)> write, QString* error) {
    if (!groupError_.isEmpty()) {
        *error = groupError_;
        return false;
    }
    if (commitDelayMs_ == 0) {
        return write(error);
    }
    // The first row of a group starts its age and a timer at twice the delay. With a delay of 50
    // ms, commitIfDue commits from 50 ms on, and the timer commits at 100 ms if nothing called
    // commitIfDue.
    if (group_.empty()) {
        groupAge_.start();
        groupTimer_.start(2 * commitDelayMs_);
    }
    group_.push_back(std::move(write));
    // At MaxGroupRows the group is committed at once, and the result of that commit is returned.
    if (static_cast<int>(group_.size()) >= MaxGroupRows) {
        return flush(error);
    }
    return true;
}

void StationRecord::commitGroup() {
    groupTimer_.stop();
    if (group_.empty()) {
        return;
    }
    // The queue is moved out first, so rows added while these closures run start a new group.
    const std::vector<std::function<bool(QString*)>> rows = std::move(group_);
    group_.clear();
    // With an error already held, the queued rows are dropped unwritten.
    if (!groupError_.isEmpty()) {
        return;
    }
    if (!db_.transaction()) {
        groupError_ = SqlErrorText(db_.lastError());
        return;
    }
    QString error;
    // The group is one transaction. One failing row rolls back every row of the group and becomes
    // groupError_.
    for (const auto& write : rows) {
        if (!write(&error)) {
            groupError_ = error;
            db_.rollback();
            return;
        }
    }
    if (!db_.commit()) {
        groupError_ = SqlErrorText(db_.lastError());
        db_.rollback();
    }
}

void StationRecord::commitIfDue() {
    // hasExpired(delay - 1) is true once at least `delay` whole milliseconds have passed; with 50
    // ms it fires from 50 ms.
    if (!group_.empty() && groupAge_.hasExpired(commitDelayMs_ - 1)) {
        commitGroup();
    }
}

// Queued rows are committed before the connection is handed out, so the caller's queries see them.
QSqlDatabase& StationRecord::database() {
    commitGroup();
    return db_;
}

bool StationRecord::flush(QString* error) {
    commitGroup();
    if (!groupError_.isEmpty()) {
        *error = groupError_;
        return false;
    }
    return true;
}

// Queued rows are committed before closing, and the held error is cleared so that a reopened
// record starts fresh. The prepared queries are released before the connection is removed, because
// Qt warns when a removed connection is still in use.
void StationRecord::close() {
    commitGroup();
    groupError_.clear();
    putCommand_.reset();
    addNumber_.reset();
    addAuditRow_.reset();
    if (db_.isValid()) {
        db_.close();
    }
    // The handle is replaced by an invalid one, so no copy held here keeps the named connection
    // alive while it is removed.
    db_ = QSqlDatabase();
    if (!connection_.isEmpty()) {
        QSqlDatabase::removeDatabase(connection_);
        connection_.clear();
    }
    open_ = false;
}

// close comes first, so a file already open is committed and released. Each failure from here on
// calls close, so no half-made connection stays registered.
bool StationRecord::open(const QString& path, QString* error) {
    close();
    path_ = path;
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = QStringLiteral("%1 is a folder").arg(path);
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
        return false;
    }
    connection_ = NextConnectionName("station");
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid()) {
        *error = QStringLiteral("the SQLite driver of Qt SQL is missing (libqt6sql6-sqlite)");
        close();
        return false;
    }
    db_.setDatabaseName(path);
    // Another program of the station (the window, a second runner) may be writing.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db_.open()) {
        *error = SqlErrorText(db_.lastError());
        close();
        return false;
    }
    QSqlQuery pragma(db_);
    // WAL: a commit is one append, readers never block the writer, and a process killed at
    // any moment leaves the file consistent. NORMAL synchronisation keeps every commit
    // across a crash of the program; a power cut may lose the last ones, never the file.
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next() ||
        pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *error = pragma.lastError().isValid() ? SqlErrorText(pragma.lastError())
                                              : QStringLiteral("cannot use WAL mode");
        close();
        return false;
    }
    pragma.finish();
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        *error = SqlErrorText(pragma.lastError());
        close();
        return false;
    }
    // The schema must exist before the statements below are prepared, since they name its tables.
    if (!EnsureSchema(db_, error)) {
        close();
        return false;
    }
    putCommand_ = std::make_unique<QSqlQuery>(db_);
    // This is an upsert. A retried command with the same seq replaces what was sent and received
    // and the verdict; line and script_line keep their first values.
    if (!putCommand_->prepare(QStringLiteral(
            "INSERT INTO commands (run_id, seq, line, script_line, command, data, answer, "
            "status, flags, verdict, note, ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (run_id, seq) DO UPDATE SET command = excluded.command, "
            "data = excluded.data, answer = excluded.answer, status = excluded.status, "
            "flags = excluded.flags, verdict = excluded.verdict, note = excluded.note, "
            "ms = excluded.ms"))) {
        *error = SqlErrorText(putCommand_->lastError());
        close();
        return false;
    }
    addNumber_ = std::make_unique<QSqlQuery>(db_);
    if (!addNumber_->prepare(
            QStringLiteral("INSERT INTO numbers (run_id, seq, line, command, data) VALUES (?, ?, "
                           "?, ?, ?) ON CONFLICT (run_id, seq) DO NOTHING"))) {
        *error = SqlErrorText(addNumber_->lastError());
        close();
        return false;
    }
    addAuditRow_ = std::make_unique<QSqlQuery>(db_);
    if (!addAuditRow_->prepare(QString::fromLatin1(AuditRowInsert))) {
        *error = SqlErrorText(addAuditRow_->lastError());
        close();
        return false;
    }
    open_ = true;
    return true;
}

// The flush comes first so that an earlier run's queued rows are committed, or their error
// returned, before this run's row is written.
bool StationRecord::beginRun(const RunStart& r, QString* error) {
    if (!flush(error)) {
        return false;
    }
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "INSERT INTO runs (run_id, kind, unit_id, station, host, port, port_name, script, "
        "script_sha256, subject, tool_version, started, finished, owner_pid) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)"));
    // The twelve text values are bound in the column order above, with null strings made empty for
    // the NOT NULL columns.
    for (const QString& v : {r.runId, r.kind, r.unitId, r.station, r.host, r.port, r.portName,
                             r.script, r.scriptSha256, r.subject, r.toolVersion, r.started}) {
        q.addBindValue(Text(v));
    }
    // The pid lets pendingRuns tell a run still going on this computer from one whose program has
    // ended.
    q.addBindValue(static_cast<qint64>(::getpid()));
    return Run(q, error);
}

bool StationRecord::setUnitId(const QString& runId, const QString& unitId, QString* error) {
    if (!flush(error)) {
        return false;
    }
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE runs SET unit_id = ? WHERE run_id = ?"));
    q.addBindValue(Text(unitId));
    q.addBindValue(runId);
    return Run(q, error);
}

// The closure captures runId and a copy of the row, so the caller's row may change before the
// group is committed.
bool StationRecord::putCommand(const QString& runId, const CommandRow& c, QString* error) {
    return addToGroup(
        [this, runId, c](QString* e) {
            QSqlQuery& q = *putCommand_;
            q.bindValue(0, runId);
            q.bindValue(1, c.seq);
            q.bindValue(2, c.line);
            // Bytes as bytes: a null QByteArray would be stored as NULL.
            q.bindValue(3, c.scriptLine.isNull() ? QByteArray("") : c.scriptLine);
            // A command below 0 means nothing was sent: command, data, answer and status go in as
            // NULL. Sent but null bytes go in as empty, so NULL marks only "not sent".
            const bool sent = c.command >= 0;
            q.bindValue(4, sent ? QVariant(c.command) : QVariant());
            q.bindValue(5, sent ? QVariant(c.data.isNull() ? QByteArray("") : c.data) : QVariant());
            q.bindValue(
                6, sent ? QVariant(c.answer.isNull() ? QByteArray("") : c.answer) : QVariant());
            q.bindValue(
                7, sent ? QVariant(c.status.isNull() ? QByteArray("") : c.status) : QVariant());
            q.bindValue(8, static_cast<qint64>(c.flags));
            q.bindValue(9, Text(c.verdict));
            // An empty note is stored as NULL.
            q.bindValue(10, c.note.isEmpty() ? QVariant() : QVariant(c.note));
            q.bindValue(11, c.ms);
            return Run(q, e);
        },
        error);
}

bool StationRecord::addNumber(const QString& runId, int seq, const NumberRow& n, QString* error) {
    return addToGroup(
        [this, runId, seq, n](QString* e) {
            QSqlQuery& q = *addNumber_;
            q.bindValue(0, runId);
            q.bindValue(1, seq);
            q.bindValue(2, n.line);
            q.bindValue(3, n.command);
            q.bindValue(4, n.data.isNull() ? QByteArray("") : n.data);
            return Run(q, e);
        },
        error);
}

bool StationRecord::addAuditRow(const QString& runId, int seq, const AuditRow& row,
                                QString* error) {
    return addToGroup([this, runId, seq,
                       row](QString* e) { return PutAuditRow(*addAuditRow_, runId, seq, row, e); },
                      error);
}

// The row's end and the audit rows go in one transaction, so either the run is finished with all
// of them or nothing changes.
bool StationRecord::finishRun(const QString& runId, const RunEnd& e, QString* error) {
    if (!flush(error)) {
        return false;
    }
    if (!db_.transaction()) {
        *error = SqlErrorText(db_.lastError());
        return false;
    }
    auto fail = [&]() {
        db_.rollback();
        return false;
    };
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "UPDATE runs SET ended = ?, finished = 1, exit_status = ?, sent = ?, passed = ?, "
        "failed = ?, no_answer = ?, details = ?, "
        "unit_id = CASE WHEN ? = '' THEN unit_id ELSE ? END WHERE run_id = ?"));
    q.addBindValue(Text(e.ended));
    q.addBindValue(e.exitStatus);
    q.addBindValue(e.sent);
    q.addBindValue(e.passed);
    q.addBindValue(e.failed);
    q.addBindValue(e.noAnswer);
    q.addBindValue(QString::fromUtf8(QJsonDocument(e.details).toJson(QJsonDocument::Compact)));
    // The unit is bound twice, once for each placeholder of the CASE. An empty unit keeps the one
    // written at the start or by setUnitId.
    q.addBindValue(Text(e.unitId));
    q.addBindValue(Text(e.unitId));
    q.addBindValue(runId);
    if (!Run(q, error)) {
        return fail();
    }
    // Seqs start at 1, the same numbering as addAuditRow, so rows already added are skipped by DO
    // NOTHING.
    int seq = 0;
    for (const AuditRow& a : e.auditRows) {
        if (!PutAuditRow(*addAuditRow_, runId, ++seq, a, error)) {
            return fail();
        }
    }
    if (!db_.commit()) {
        *error = SqlErrorText(db_.lastError());
        return fail();
    }
    return true;
}

// On error the list comes back empty with `error` set; the caller tells this from "none waiting"
// only by `error`.
QList<PendingRun> StationRecord::pendingRuns(QString* error) {
    QList<PendingRun> runs;
    if (!flush(error)) {
        return runs;
    }
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // Ordering by rowid lists runs in the order they were inserted, oldest first.
    q.prepare(
        QStringLiteral("SELECT run_id, finished, owner_pid, host FROM runs WHERE forwarded IS NULL "
                       "ORDER BY rowid"));
    if (!Run(q, error)) {
        return runs;
    }
    // The pid is checked only for runs started on this host. An unfinished run from another host
    // is listed, since its process cannot be checked from here.
    const QString host = QSysInfo::machineHostName();
    while (q.next()) {
        PendingRun run;
        run.runId = q.value(0).toString();
        run.finished = q.value(1).toInt() != 0;
        // A run still under way in a living program waits for its end.
        if (!run.finished && q.value(3).toString() == host && !OwnerGone(q.value(2).toLongLong())) {
            continue;
        }
        runs.append(run);
    }
    return runs;
}

// A non-null `forwarded` time takes the run out of pendingRuns.
bool StationRecord::markForwarded(const QString& runId, QString* error) {
    if (!flush(error)) {
        return false;
    }
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE runs SET forwarded = ? WHERE run_id = ?"));
    q.addBindValue(RecordTimeNow());
    q.addBindValue(runId);
    return Run(q, error);
}

}  // namespace records
