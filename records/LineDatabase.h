#pragma once

// The line's database: a PostgreSQL server every station sends its finished runs to
// (store and forward: a run is committed at the station first, sent after, each exactly
// once by its run id), and where the numbers of increment lines are claimed so that no
// two stations give the same one.

#include "records/StationRecord.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace records {

// Where the line's database is, taken apart from a PostgreSQL connection URI as libpq
// documents it ("postgresql://user@host:5432/line", "postgresql:///line?host=/run/dir").
struct LineAddress {
    QString host;  // a name, an address, or a socket folder (starting with '/')
    int port = -1;
    QString database;
    QString user;
    QString password;
    QString options;  // the URI's other parameters, "key=value;..." for the driver
};

// False with `error` set when `url` is not a PostgreSQL URI.
bool ParseLineUrl(const QString& url, LineAddress* address, QString* error);

// A number already given on the line: who gave it.
struct ClaimHolder {
    QString runId;
    QString station;
    QString unitId;
    QString claimed;  // when
};

enum class ClaimOutcome { Claimed, Taken, Unreachable };

class LineDatabase {
public:
    LineDatabase();
    ~LineDatabase();
    LineDatabase(const LineDatabase&) = delete;
    LineDatabase& operator=(const LineDatabase&) = delete;

    void setAddress(const LineAddress& address) { address_ = address; }
    // Connects (when not connected) and brings the schema up to date.
    bool connect(QString* error);
    void close();
    bool isConnected() const { return connected_; }
    QSqlDatabase& database() { return db_; }

    // Sends one run of the station, whole, in one transaction; a run the line already has
    // is left as it is. False with `error` set when the line cannot be reached (the
    // connection is then closed, to be made again next time).
    bool forwardRun(StationRecord& station, const QString& runId, QString* error);

    // Claims the number `data` of `command` for the run; Taken fills `holder`.
    ClaimOutcome claim(int command, const QByteArray& data, const QString& runId,
                       const QString& station, const QString& unitId, ClaimHolder* holder,
                       QString* error);
    // Gives back a number the printer refused.
    bool release(int command, const QByteArray& data, const QString& runId, QString* error);

private:
    LineAddress address_;
    QSqlDatabase db_;
    QString connection_;
    bool connected_ = false;
};

// What a forwarding did.
struct ForwardResult {
    int sent = 0;     // runs sent now
    int pending = 0;  // runs still waiting
    QString error;    // why the others wait (the line could not be reached)
};

// How long a forwarding goes on once it is asked to stop: what it sends meanwhile (most
// often every run waiting, the one just ended among them) need not wait for next time.
constexpr int ForwardStopGraceMs = 100;

// Sends the station's waiting runs to the line, oldest first, stopping at the first that
// cannot go, or before the next one once `stop` (when given) has said so `graceMs` ago: a
// program asked to end does not first send a long backlog. What is not sent waits for
// next time.
ForwardResult ForwardPending(StationRecord& station, LineDatabase& line,
                             const std::function<bool()>& stop = {},
                             int graceMs = ForwardStopGraceMs);

// Why runs wait after a forwarding that was asked to stop.
extern const char* const ForwardStoppedText;

}  // namespace records
