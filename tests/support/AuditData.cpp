// What the journal audit's test programs compare.

#include "support/AuditData.h"

// Copies the simulated journal's lines in order, from index 0 to lineCount() - 1, so a test can
// compare them with what the window saved.
QList<QByteArray> JournalLines(const fpsim::Journal& journal) {
    QList<QByteArray> lines;
    for (int i = 0; i < journal.lineCount(); ++i) {
        lines << journal.line(i);
    }
    return lines;
}

// One reference per Z-report, in zReports() order, with its number and stored digest; only when
// withBytes is true is the byte count of the report's text filled in, and otherwise bytes is not
// set here.
QList<ReferenceDigest> StoredDigests(const fpsim::Journal& journal, bool withBytes) {
    QList<ReferenceDigest> digests;
    for (const fpsim::Journal::ZReport& report : journal.zReports()) {
        ReferenceDigest reference;
        reference.z = report.number;
        reference.digest = report.storedDigest;
        if (withBytes) {
            reference.bytes = journal.zReportText(report.number).size();
        }
        digests << reference;
    }
    return digests;
}

// Keyed by Z number, so when two rows share a Z the later row's verdict is the one kept.
QMap<quint32, AuditVerdict> Verdicts(const QList<AuditRow>& rows) {
    QMap<quint32, AuditVerdict> verdicts;
    for (const AuditRow& row : rows) {
        verdicts[row.z] = row.verdict;
    }
    return verdicts;
}

QMap<quint32, AuditVerdict> Expected(int count, const QMap<quint32, AuditVerdict>& others) {
    QMap<quint32, AuditVerdict> verdicts;
    for (int z = 1; z <= count; ++z) {
        verdicts[z] = others.value(z, AuditVerdict::Matches);
    }
    return verdicts;
}
