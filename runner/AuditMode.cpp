/*
 * Runs the journal audit from the command line and sends each audited Z-report to standard output,
 * the run's log and a JUnit check case. When a summary file or the results database wants the
 * rows, each also goes as a JSON object to a temporary spool file. prepare parses the range and
 * opens the spool, which it also hands to the summary. run then passes this object to
 * RunJournalAudit as its listener, which calls started once, rowDone per Z-report and
 * cancelRequested to poll for a stop. counts_ collects the verdicts that AuditExitStatus, the
 * closing line and count turn into the run's status and totals.
 */
#include "runner/AuditMode.h"

#include "runner/ConsoleText.h"
#include "state/AppState.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Toolkit.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace runner {

namespace {

QString Text(const QByteArray& cp1251) {
    return FromCp1251(cp1251);
}

// Who the spooled rows are for, as an error about the spool names them.
QString SpoolUsers(const RunOptions& options) {
    // With no summary path the spool exists only because the run is recorded, so only the database
    // is named.
    if (options.summaryJsonPath.isEmpty()) {
        return QStringLiteral("the results database");
    }
    return options.recordResults ? QStringLiteral("--summary-json and the results database")
                                 : QStringLiteral("--summary-json");
}

}  // namespace

// Only a Completed audit fails for being empty, a Cancelled one does not. Example: Completed with
// 5 rows, 4 matches and none unreadable gives ExitCommandFailed. Cancelled after 0 rows gives
// ExitPassed, since 0 > 0 is false.
int AuditExitStatus(const AuditCounts& counts, AuditEnd end) {
    // An audit that audited nothing passed nothing either.
    if (end == AuditEnd::CheckFailed || end == AuditEnd::RangeFailed ||
        end == AuditEnd::LinkFailed || (end == AuditEnd::Completed && counts.rows() == 0) ||
        counts.of(AuditVerdict::ReadFailed) > 0) {
        return ExitLinkFailed;
    }
    return counts.rows() > counts.of(AuditVerdict::Matches) ? ExitCommandFailed : ExitPassed;
}

QByteArray AuditRowLine(const AuditRow& row) {
    QByteArray line = 'Z' + QByteArray::number(row.z) + ' ' + AuditVerdictText(row.verdict);
    // Digests appear when either one is known, a missing one as "-": stored AB with no computed
    // digest gives ": stored AB, computed -".
    if (!row.storedDigest.isEmpty() || !row.computedDigest.isEmpty()) {
        line += ": stored " + (row.storedDigest.isEmpty() ? "-" : row.storedDigest) +
                ", computed " + (row.computedDigest.isEmpty() ? "-" : row.computedDigest);
    }
    line += ", " + QByteArray::number(row.lines) + " lines, " + QByteArray::number(row.bytes) +
            " bytes";
    if (!row.printerVerdict.isEmpty()) {
        line += "; the printer says " + row.printerVerdict;
    }
    if (!row.note.isEmpty()) {
        line += " (" + row.note + ')';
    }
    return line;
}

QJsonObject AuditRowJson(const AuditRow& row) {
    QJsonObject o;
    o.insert(QStringLiteral("z"), qint64(row.z));
    o.insert(QStringLiteral("verdict"), QString::fromLatin1(AuditVerdictText(row.verdict)));
    o.insert(QStringLiteral("document"), Text(row.document));
    o.insert(QStringLiteral("date_time"), Text(row.dateTime));
    o.insert(QStringLiteral("lines"), row.lines);
    o.insert(QStringLiteral("bytes"), qint64(row.bytes));
    o.insert(QStringLiteral("stored_digest"), Text(row.storedDigest));
    o.insert(QStringLiteral("computed_digest"), Text(row.computedDigest));
    o.insert(QStringLiteral("printer_verdict"), Text(row.printerVerdict));
    o.insert(QStringLiteral("note"), Text(row.note));
    return o;
}

AuditRun::AuditRun(const RunOptions& options, std::FILE* out) : options_(options), out_(out) {}

bool AuditRun::prepare(RunSession& session, RunSummary& summary) {
    QByteArray error;
    // The range is parsed in Windows-1251 and its error comes back in that encoding, hence Text on
    // it.
    if (!ParseAuditRange(ToCp1251(options_.auditRange), &settings_.range, &error)) {
        session.setupFailed(Text(error), ExitUsage);
        return false;
    }
    settings_.askPrinterVerdict = options_.printerVerdict;
    summary.details.insert(QStringLiteral("zreports"), QJsonArray());
    // The summary file and the run's record both take every row: they wait in a spool.
    if (!options_.summaryJsonPath.isEmpty() || options_.recordResults) {
        // Held through a shared pointer because the summary keeps the same file through
        // spooledItems to read the rows back.
        summaryRows_ = std::make_shared<QTemporaryFile>();
        if (!summaryRows_->open()) {
            session.setupFailed(QStringLiteral("%1: cannot make a spool file: %2")
                                    .arg(SpoolUsers(options_), summaryRows_->errorString()),
                                ExitUsage);
            return false;
        }
        summary.spooledKey = QStringLiteral("zreports");
        summary.spooledItems = summaryRows_;
    }
    return true;
}

QString AuditRun::subject(const RunSummary&) const {
    return QStringLiteral("journal audit of %1").arg(options_.auditRange);
}

void AuditRun::started(int total) {
    std::fprintf(out_, "%d Z-reports to audit\n", total);
    std::fflush(out_);
    // The first row's time is counted from here, each later one from the row before it.
    rowStartNs_ = toolkit::tk().monotonicNs();
}

void AuditRun::rowDone(const AuditRow& row) {
    const std::int64_t now = toolkit::tk().monotonicNs();
    // Once a spool write fails, no more rows go to the spool. Counting, printing and the JUnit
    // case go on, and run reports the failure at the end.
    if (summaryRows_ && spoolError_.isEmpty()) {
        // The comma is chosen from counts_ before add() below counts this row. Rows 0, 1, 2 are
        // therefore written as {...}, ,{...}, ,{...}: a comma-separated list without brackets.
        const QByteArray json = (counts_.rows() > 0 ? "," : "") +
                                QJsonDocument(AuditRowJson(row)).toJson(QJsonDocument::Compact);
        if (summaryRows_->write(json) != json.size()) {
            spoolError_ = summaryRows_->errorString();
        }
    }
    counts_.add(row);
    const QByteArray line = AuditRowLine(row);
    const LogText text(line);
    std::fputs(text.safeUtf8.constData(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    outputs_->logLine(text);
    CheckCase check;
    check.name = QStringLiteral("Z%1").arg(row.z);
    check.seconds = double(now - rowStartNs_) / 1e9;
    rowStartNs_ = now;
    // The case says why in one line: the line printed, from the verdict on.
    const QString why = Text(line.mid(line.indexOf(' ') + 1));
    // An unreadable row becomes an error case and another failing row a failure case. A passing
    // row gets neither, only its output.
    if (row.verdict == AuditVerdict::ReadFailed) {
        check.error = why;
    } else if (AuditRowFailed(row)) {
        check.failure = why;
    }
    check.failureType = QStringLiteral("journal");
    check.output = {line};
    outputs_->addCheckCase(check);
}

bool AuditRun::cancelRequested() {
    return session_->stopped() || !Connected;
}

void AuditRun::run(RunSession& session, RunOutputs& outputs, RunSummary&) {
    // Set before the audit starts because rowDone and cancelRequested use them from inside
    // RunJournalAudit.
    session_ = &session;
    outputs_ = &outputs;
    QByteArray why;
    const AuditEnd end = RunJournalAudit(settings_, *this, &why);
    switch (end) {
        case AuditEnd::CheckFailed:
        case AuditEnd::RangeFailed:
            // Nothing was audited: the report holds an error case saying why.
            session.setupFailed(Text(why + ": nothing was audited"), ExitLinkFailed);
            break;
        case AuditEnd::LinkFailed:
            session.printError(Text(why + ": the audit stopped"));
            break;
        case AuditEnd::Completed:
            // A completed audit with no rows is reported as a setup failure, so the report carries
            // an error case for it.
            if (counts_.rows() == 0) {
                session.setupFailed(QStringLiteral("no Z-report was audited"), ExitLinkFailed);
            }
            break;
        case AuditEnd::Cancelled:
            break;
    }
    session.raiseStatus(AuditExitStatus(counts_, end));
    // A spool failure is reported after the audit's own status is given, with ExitUsage.
    if (!spoolError_.isEmpty()) {
        // The summary would lack rows: that is no summary to pass in silence.
        session.setupFailed(QStringLiteral("%1: cannot spool the Z-reports: %2")
                                .arg(SpoolUsers(options_), spoolError_),
                            ExitUsage, false);
    }
    const QByteArray line = QByteArray::number(counts_.rows()) +
                            " Z-reports: " + AuditCountsText(counts_) +
                            (end == AuditEnd::Cancelled ? " (stopped)" : "");
    std::fprintf(out_, "%s\n", line.constData());
    std::fflush(out_);
    outputs.logLine(LogText(line));
}

// failed is sent minus matches, so every verdict but Matches counts as failed. An audit has no
// unanswered commands.
void AuditRun::count(const RunSession&, RunSummary& summary) const {
    summary.sent = counts_.rows();
    summary.passed = counts_.of(AuditVerdict::Matches);
    summary.failed = summary.sent - summary.passed;
    summary.noAnswer = 0;
}

}  // namespace runner
