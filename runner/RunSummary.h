#pragma once

// What ran and how it ended, in one line for the terminal and one JSON object for a
// line-management system.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryFile>
#include <memory>

namespace runner {

struct RunSummary {
    int sent = 0;      // commands sent (a retried command counts once)
    int passed = 0;    // sent and passed
    int failed = 0;    // sent and failed (no answer included)
    int noAnswer = 0;  // sent and never answered
    double seconds = 0;
    QString port;
    QString stableName;  // the port's stable name, when it has one
    int baud = 0;
    QString script;
    QString scriptSha256;
    QString station;
    QString host;
    QString version;
    int exit = 0;
    // Measurements, when the script has limits: how many, how many failed (a fail or not
    // measured) and how many were marginal.
    bool hasLimits = false;
    int measured = 0;
    int measurementsFailed = 0;
    int marginal = 0;
    // The unit the run was made on: given (--unit-id) or read from the printer
    // (--unit-id-command); empty when neither was asked for.
    QString unitId;
    // A number the run gave: an increment line's command sent, with its data as sent.
    struct Number {
        int line = 0;  // 1-based script line
        int command = 0;
        QByteArray data;  // Windows-1251
    };
    QList<Number> numbers;
    // What a mode adds to the JSON object: the audit's "zreports", the dump's image.
    QJsonObject details;
    // A list too long to hold in memory (the audit's "zreports"): its items as compact
    // JSON, separated by commas, in a spool file; the summary file takes it in under
    // `spooledKey`, in place of any list of that name in `details`.
    QString spooledKey;
    std::shared_ptr<QTemporaryFile> spooledItems;
};

// "sent 12, passed 11, failed 1, without answer 0, 3.42 s"; with limits
// "sent 12, ..., without answer 0, measured 4 (failed 1, marginal 1), 3.42 s"; then the
// unit and the numbers when there are any: ", unit FS0001, numbers 45,label 000001 to
// 45,label 000005" (the first and the last number given).
QByteArray SummaryLine(const RunSummary& summary);
// One JSON object with the keys "sent", "passed", "failed", "no_answer", "seconds", "port",
// "port_name", "baud", "script", "script_sha256", "station", "host", "version", "exit",
// "unit_id" and "numbers" (a list of {"line", "command", "data"}), and the keys of
// `details` (without the spooled list, which only the file holds).
QByteArray SummaryJson(const RunSummary& summary);
// The numbers' text for a report: "45,label 000001" (data as Unicode).
QString NumberText(const RunSummary::Number& number);
// The items of a spool (compact JSON objects separated by commas, as `spooledItems` holds
// them) read back one at a time, a block of the file at a time: memory holds one item
// however many the spool has.
class SpooledItems {
public:
    explicit SpooledItems(QIODevice& spool) : spool_(spool) {}
    // The next item: true with `item` set; false at the end, or with `error` set when the
    // spool cannot be read or holds anything but JSON objects.
    bool next(QJsonObject* item, QString* error);

private:
    // Appends the spool's next block to the buffer: false at its end or on a read error
    // (`error` set).
    bool fill(QString* error);

    QIODevice& spool_;
    bool started_ = false;
    QByteArray buffer_;
    qsizetype pos_ = 0;
};

// Writes SummaryJson through a temporary file that replaces `path` only when complete and
// synced; on failure no summary is left under `path` (an earlier one is removed) and
// `error` says why.
bool WriteSummaryJson(const QString& path, const RunSummary& summary, QString* error);

}  // namespace runner
