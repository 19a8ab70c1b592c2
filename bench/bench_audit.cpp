// The offline journal audit of a saved text against digests that all differ: a text of
// 289 Z-reports saved again as UTF-8 by an editor, so that no run of its lines has any
// stored digest, audited against the digests alone (no byte counts, the slowest case)
// and with the byte counts:
//   offline_audit_ms_per_zreport          milliseconds per Z-report, digests alone;
//   offline_audit_counted_ms_per_zreport  the same with byte counts.

#include "journal/JournalAudit.h"
#include "sim/Journal.h"
#include "toolkit/Cp1251.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

namespace {

constexpr int ZReports = 289;

double MsPerZReport(const QList<QByteArray>& lines, const QList<ReferenceDigest>& digests) {
    const auto start = std::chrono::steady_clock::now();
    const QList<AuditRow> rows = AuditJournalText(lines, digests);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (const AuditRow& row : rows) {
        if (row.verdict == AuditVerdict::Matches) {
            std::fprintf(stderr, "Z%u matches in a text where none can\n", row.z);
            return -1;
        }
    }
    return rows.size() == digests.size() ? ms / digests.size() : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A journal long enough for the Z-reports, cut after the last of them.
    fpsim::JournalOptions options;
    options.lines = 30000;
    const fpsim::Journal journal(options);
    if (journal.zReports().size() < ZReports) {
        std::fprintf(stderr, "the journal holds %d Z-reports\n", int(journal.zReports().size()));
        return 1;
    }
    const fpsim::Journal::ZReport& last = journal.zReports()[ZReports - 1];
    QList<QByteArray> lines;
    for (int i = 0; i < last.firstLine + last.lineCount; ++i) {
        lines << FromCp1251(journal.line(i)).toUtf8();
    }
    QList<ReferenceDigest> digests;
    QList<ReferenceDigest> counted;
    for (int k = 0; k < ZReports; ++k) {
        const fpsim::Journal::ZReport& report = journal.zReports()[k];
        ReferenceDigest reference;
        reference.z = report.number;
        reference.digest = report.storedDigest;
        digests << reference;
        reference.bytes = journal.zReportText(report.number).size();
        counted << reference;
    }
    const double alone = MsPerZReport(lines, digests);
    const double withCounts = MsPerZReport(lines, counted);
    if (alone < 0 || withCounts < 0) {
        return 1;
    }
    std::printf("offline_audit_lines: %d\n", int(lines.size()));
    std::printf("offline_audit_ms_per_zreport: %.2f\n", alone);
    std::printf("offline_audit_counted_ms_per_zreport: %.2f\n", withCounts);
    return 0;
}
