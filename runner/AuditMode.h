#pragma once

// The journal audit mode of tarvik-run (--audit-journal RANGE): every Z-report of the range
// audited against the digest stored with it, a line per Z-report on standard output, a
// JUnit test case per Z-report named "Z<n>", and the rows as the list "zreports" of the
// JSON summary and as the audit rows of the run's record. No row is kept: each goes to the
// terminal, the report's spool and the rows' spool as it is done (the summary file and the
// record read that spool back a block at a time), so memory stays the same however many
// Z-reports.

#include "journal/JournalAudit.h"
#include "runner/RunMode.h"

#include <QJsonObject>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>

namespace runner {

// The exit status of an audit: 0 when every Z-report matches, 1 when one differs or has no
// data, 2 when one could not be read, the audit could not start or it audited nothing.
int AuditExitStatus(const AuditCounts& counts, AuditEnd end);
// "Z3 differs: stored ..., computed ..., 44 lines, 1368 bytes" (Windows-1251).
QByteArray AuditRowLine(const AuditRow& row);
// The object of a row in "zreports": "z", "verdict", "document", "date_time", "lines",
// "bytes", "stored_digest", "computed_digest", "printer_verdict", "note".
QJsonObject AuditRowJson(const AuditRow& row);

class AuditRun : public RunMode, private AuditListener {
public:
    AuditRun(const RunOptions& options, std::FILE* out);
    bool prepare(RunSession& session, RunSummary& summary) override;
    QString subject(const RunSummary& summary) const override;
    void run(RunSession& session, RunOutputs& outputs, RunSummary& summary) override;
    // One per Z-report: sent, passed (matches) and failed (the others).
    void count(const RunSession& session, RunSummary& summary) const override;

private:
    void started(int total) override;
    void rowDone(const AuditRow& row) override;
    bool cancelRequested() override;

    const RunOptions& options_;
    std::FILE* out_;
    AuditSettings settings_;
    RunSession* session_ = nullptr;
    RunOutputs* outputs_ = nullptr;
    AuditCounts counts_;
    // The rows of the summary's "zreports" and of the record, spooled as they are done.
    std::shared_ptr<QTemporaryFile> summaryRows_;
    QString spoolError_;  // why a row could not be spooled; empty while all could
    std::int64_t rowStartNs_ = 0;
};

}  // namespace runner
