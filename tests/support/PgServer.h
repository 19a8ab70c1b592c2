#pragma once

// A real PostgreSQL server for a test: made with initdb in a temporary folder and started
// with pg_ctl, listening only on a Unix socket in that folder (as the `postgres` user when
// the tests run as root, since the server refuses root). Stopped and removed with the
// object.

#include <QString>
#include <QTemporaryDir>

class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Makes the cluster the first time, then starts the server. False with `error` set.
    bool start(QString* error);
    // Stops the server (the cluster stays, for a start again).
    bool stop(QString* error);
    bool running() const { return running_; }

    // A connection URI for `database`, as --line-db takes it.
    QString url(const QString& database) const;
    // Makes an empty database.
    bool createDatabase(const QString& name, QString* error);

    QString socketDir() const { return dir_.path(); }
    int port() const { return port_; }

private:
    bool runTool(const QString& tool, const QStringList& arguments, QString* error);

    QTemporaryDir dir_;
    QString bin_;
    int port_ = 0;
    bool initialised_ = false;
    bool running_ = false;
};
