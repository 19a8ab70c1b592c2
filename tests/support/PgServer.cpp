/*
 * Runs a private PostgreSQL server for tests from a temporary folder. The newest installed
 * version's initdb prepares a data folder once, pg_ctl starts the server listening only on a Unix
 * socket in that folder, and stop() or the destructor shuts it down. As root, each tool runs as
 * the postgres user through runuser, and the folder is handed to that user first. start() must
 * succeed before url() or createDatabase() are of use; both reach the server by the folder path as
 * host and the port derived from the PID.
 */
#include "support/PgServer.h"

#include <pwd.h>
#include <unistd.h>
#include <QAtomicInt>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The newest PostgreSQL installed (Debian keeps each version in a folder of its own).
QString PostgresBin() {
    // Only folders whose names parse as integers and hold bin/initdb count, and the largest wins.
    // For example, folders 13, 15 and a 16 without initdb give /usr/lib/postgresql/15/bin. When
    // none qualify the result is empty, which start() reports.
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    int best = -1;
    for (const QString& v : versions) {
        bool ok = false;
        const int n = v.toInt(&ok);
        if (ok && n > best &&
            QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v))) {
            best = n;
        }
    }
    return best < 0 ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(best);
}

// Shared by every PgServer, it gives each createDatabase() call its own connection name, even
// across threads.
QAtomicInt Connections;

}  // namespace

// The PID modulo 20000, plus 20000, gives a port from 20000 to 39999; for example, PID 123456
// gives 20000 + 3456 = 23456.
PgServer::PgServer() : bin_(PostgresBin()) {
    // The port names only the socket file in our own folder.
    port_ = 20000 + static_cast<int>(::getpid() % 20000);
}

PgServer::~PgServer() {
    // A failing stop is ignored, since a destructor has nowhere to report it.
    QString error;
    if (running_) {
        stop(&error);
    }
}

bool PgServer::runTool(const QString& tool, const QStringList& arguments, QString* error) {
    QProcess process;
    // Output and errors are merged so that the error message carries whatever the tool printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = bin_ + QLatin1Char('/') + tool;
    // PostgreSQL's tools refuse to run as root, so as root the tool runs as runuser -u postgres --
    // program followed by the arguments.
    if (::getuid() == 0) {
        process.setProgram(QStringLiteral("runuser"));
        process.setArguments(QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                         QStringLiteral("--"), program} +
                             arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    process.start();
    // Fails when the tool does not start within 10 s, does not finish within 120 s, crashes, or
    // exits with a non-zero code.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error =
            QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PgServer::start(QString* error) {
    // Calling start() again while running does nothing and succeeds.
    if (running_) {
        return true;
    }
    if (bin_.isEmpty()) {
        *error = QStringLiteral("PostgreSQL is not installed (/usr/lib/postgresql/*/bin/initdb)");
        return false;
    }
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    // initdb runs once per object, so a stop then a start reuses the data. initialised_ is set
    // only after success, so a failed initdb is tried again on the next start().
    if (!initialised_) {
        if (::getuid() == 0) {
            // The server runs as postgres: the folder is its.
            const passwd* pw = ::getpwnam("postgres");
            if (!pw ||
                ::chown(QFile::encodeName(dir_.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *error = QStringLiteral("no postgres user to run the server as");
                return false;
            }
        }
        // Makes tarvik the superuser with trust authentication, so connections need no password;
        // the encoding is UTF8, the locale is C, and --no-sync skips syncing the files to disk.
        if (!runTool(QStringLiteral("initdb"),
                     {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("tarvik"),
                      QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                      QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                     error)) {
            return false;
        }
        initialised_ = true;
    }
    // Server options: -k puts the socket in the folder, -h '' turns off TCP listening, -p sets the
    // port that names the socket file, and -F turns off fsync.
    const QString options = QStringLiteral("-k %1 -h '' -p %2 -F").arg(dir_.path()).arg(port_);
    // -w makes pg_ctl wait until the server accepts connections, for up to 120 s (-t); the
    // server's output goes to server.log.
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-l"),
                  dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-o"), options,
                  QStringLiteral("start")},
                 error)) {
        return false;
    }
    running_ = true;
    return true;
}

bool PgServer::stop(QString* error) {
    if (!running_) {
        return true;
    }
    // running_ is cleared before the stop runs, so the destructor does not retry a stop that
    // failed.
    running_ = false;
    return runTool(
        QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
         QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
        error);
}

QString PgServer::url(const QString& database) const {
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=tarvik")
        .arg(database, dir_.path())
        .arg(port_);
}

bool PgServer::createDatabase(const QString& name, QString* error) {
    const QString connection = QStringLiteral("pgserver-%1").arg(Connections.fetchAndAddOrdered(1));
    bool ok = false;
    {
        // Connects to the postgres maintenance database, since CREATE DATABASE has to be issued
        // from an existing database.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(dir_.path());
        db.setPort(port_);
        db.setUserName(QStringLiteral("tarvik"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
            if (!ok) {
                *error = q.lastError().text();
            }
        }
        db.close();
    }
    // Runs after the block has ended, so no QSqlDatabase handle of this connection is still in use
    // when it is removed.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}
