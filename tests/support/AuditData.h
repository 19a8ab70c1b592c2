#pragma once

// What the journal audit's test programs compare: the SHA-1 of bytes, the lines and the
// stored digests of a simulated journal, and the verdicts of audit rows by Z-report.

#include "journal/JournalAudit.h"
#include "sim/Journal.h"
#include "support/Sha1Hex.h"

#include <QMap>
#include <QMetaType>

Q_DECLARE_METATYPE(AuditVerdict)

// The saved journal text of a whole simulated journal, and the digests its Z-reports
// stored, with or without the byte counts of their texts.
QList<QByteArray> JournalLines(const fpsim::Journal& journal);
QList<ReferenceDigest> StoredDigests(const fpsim::Journal& journal, bool withBytes);

QMap<quint32, AuditVerdict> Verdicts(const QList<AuditRow>& rows);

// Every Z-report matches but those named.
QMap<quint32, AuditVerdict> Expected(int count, const QMap<quint32, AuditVerdict>& others);
