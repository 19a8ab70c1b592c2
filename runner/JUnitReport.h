#pragma once

// The JUnit XML report of a run: one test case per command sent (with its retries), the
// form build servers and line-management systems read.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

namespace runner {

// One command line as it ran: every request and response line it logged (a retried
// command logs a pair per sending), and the outcome of its last exchange.
struct CommandRecord {
    int lineNumber = 0;          // 1-based line of the script; 0 when not known
    QByteArray scriptLine;       // the line as stored when it was read (Windows-1251)
    QList<QByteArray> exchange;  // request and response lines, in order
    std::array<std::uint8_t, 6> status{};
    std::uint32_t errorFlags = 0;
    int attempts = 0;       // failed attempts of the last exchange
    int waitBytes = 0;      // 0x16 bytes during its last attempt
    double seconds = 0;     // from the first request line to the last response line
    bool answered = false;  // a response line was logged
    bool failed = false;    // the error flags met the alarm mask
    QByteArray refusal;     // a line that cannot run: the red line logged for it
};

struct RunReport {
    QString scriptPath;
    QString port;
    int baud = 0;
    QDateTime started;  // local time
    double seconds = 0;
    QList<CommandRecord> commands;
    QString setupError;     // the run could not start: why (script unreadable, port)
    bool stopped = false;   // stopped by a signal
    QList<QByteArray> log;  // every log line (Windows-1251), for the suite's output
};

// The report as XML text (UTF-8). Bytes that XML cannot carry (control characters from
// a printer's answer) are written as \xNN escapes.
QByteArray JUnitXml(const RunReport& report);

// Writes the report through a temporary file that replaces `path` only when complete.
bool WriteJUnitReport(const QString& path, const RunReport& report, QString* error);

}  // namespace runner
