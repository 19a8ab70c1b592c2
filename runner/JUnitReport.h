#pragma once

// The JUnit XML report of a run: one test case per command sent (with its retries), the
// form build servers and line-management systems read. Test cases are written as they
// happen into a spool file, so a run of any length holds only the case being made; the
// report itself replaces its file only once it is complete.

#include "runner/RunSummary.h"
#include "script/Measurements.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryFile>
#include <array>
#include <cstdint>
#include <memory>

namespace toolkit {
class DurableFile;
}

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
    bool failed = false;    // the verdict of the run: this command failed
    QByteArray refusal;     // a line that cannot run: the red line logged for it
    int seq = 0;            // 1, 2, ... in the run's order
    int command = -1;       // the command number sent; -1: none
    QByteArray sentData;    // the request's data as it went on the line
    QByteArray answerData;  // the answer's data as it came, when an answer was accepted
    int refusalStatus = 0;  // the exit status a refusal gives; 0: a line that cannot run
};

// A test case of a mode that checks something other than commands: a Z-report, a memory
// image. It passes unless it has a failure or an error.
struct CheckCase {
    QString name;
    double seconds = 0;
    QString failure;           // the check found a difference: why
    QString failureType;       // "journal", "image"
    QString error;             // the check could not be made: why
    QList<QByteArray> output;  // lines for the case's output (Windows-1251)
};

// What the report says of the whole run.
struct RunReport {
    QString scriptPath;
    QString port;
    int baud = 0;
    QDateTime started;  // local time
    double seconds = 0;
    QString setupError;    // the run could not start: why (script unreadable, port)
    bool stopped = false;  // stopped by a signal
    RunSummary summary;    // carried as properties
};

// Text for XML 1.0, each line of a log kept on its own: characters XML cannot hold, and
// CR and LF (which a reader would fold into line breaks), become \xNN.
QString XmlLineText(const QByteArray& cp1251);

class JUnitWriter {
public:
    JUnitWriter();
    ~JUnitWriter();

    // Opens `path` for writing (through a temporary file beside it) and the spool files;
    // the cases are named after `scriptPath`'s file name.
    bool open(const QString& path, const QString& scriptPath, QString* error);
    bool isOpen() const { return file_ != nullptr; }

    void addCase(const CommandRecord& command);
    void addCheckCase(const CheckCase& check);
    // A test case per measurement: "NAME (line N)", " [P]" from its second pass on; its
    // value, limits, unit and outcome as properties, a failure when it fails or was not
    // measured.
    void addMeasurementCase(const script::Measurement& m);
    void addLogLine(const QString& line);
    // Writes the whole report and replaces the file, synced. A report that cannot be
    // written whole (the file or its spool files) is not left behind, an earlier one
    // neither; `error` says why.
    bool finish(const RunReport& report, QString* error);

private:
    // Notes the first failed write to a spool file.
    void spooled(QTemporaryFile& spool, bool failed);

    std::unique_ptr<toolkit::DurableFile> file_;
    QString spoolError_;
    QTemporaryFile cases_;
    QTemporaryFile log_;
    QString suite_;
    QHash<int, int> runs_;  // cases written per script line, for their names
    int tests_ = 0;
    int failures_ = 0;
    int errors_ = 0;
};

}  // namespace runner
