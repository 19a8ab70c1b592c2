#pragma once

// What a results database holds of one run, as plain values: the runner and the windows
// fill them, the station's and the line's databases store them.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>

namespace records {

// The run as it starts.
struct RunStart {
    QString runId;  // a UUID, unique on the line
    QString kind;   // "script", "audit", "dump"
    QString unitId;
    QString station;
    QString host;
    QString port;
    QString portName;
    QString script;
    QString scriptSha256;
    QString subject;  // the audit's range, the dump's memory
    QString toolVersion;
    QString started;  // RecordTimeNow()
};

// One command line of a script run (a retried command is one row, with its last exchange).
struct CommandRow {
    int seq = 0;   // 1, 2, ... in the run
    int line = 0;  // 1-based script line; 0 when not known
    QByteArray scriptLine;
    int command = -1;   // -1: nothing was sent
    QByteArray data;    // the request's data as sent
    QByteArray answer;  // the answer's data as received
    QByteArray status;  // the six status bytes
    std::uint32_t flags = 0;
    QString verdict;  // "passed", "failed", "no answer", "not sent"
    QByteArray note;  // the red line of a line that could not run
    double ms = 0;
};

// A number the run gave: an increment line's command and the data sent.
struct NumberRow {
    int line = 0;
    int command = 0;
    QByteArray data;
};

// One Z-report of a journal audit.
struct AuditRow {
    int z = 0;
    QString verdict;
    QString document;
    QString dateTime;
    qint64 lines = 0;
    qint64 bytes = 0;
    QString storedDigest;
    QString computedDigest;
    QString printerVerdict;
    QString note;
};

// The run as it ended.
struct RunEnd {
    QString ended;  // RecordTimeNow()
    int exitStatus = 0;
    int sent = 0;
    int passed = 0;
    int failed = 0;
    int noAnswer = 0;
    QString unitId;       // when known only at the end (read from the printer)
    QJsonObject details;  // the summary's other keys
    QList<AuditRow> auditRows;
};

}  // namespace records
