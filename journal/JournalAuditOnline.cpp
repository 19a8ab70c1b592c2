// The journal audit against the printer: the walk over its Z-reports that reads each
// one's journal text and stored digest and compares them, and the walk that only reads
// the stored digests for an audit of a saved text.

#include "journal/JournalAudit.h"

#include "journal/JournalAuditFields.h"
#include "journal/JournalLogic.h"
#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"

#include <climits>

using audit::ParseNumber;

namespace {

// One journal exchange. False when the command failed or no answer of its own came;
// `linkLost` tells the second apart: then ResponseData still holds an earlier answer.
bool Exchange(const QByteArray& data, QByteArray* answer, bool* linkLost) {
    ExecFpCommand(JournalCommand, data);
    if (!ExchangeAnswered()) {
        *linkLost = true;
        return false;
    }
    if (CommandFailed()) {
        return false;
    }
    *answer = ResponseBytes();
    return true;
}

bool ReadinessPassed() {
    ExecFpCommand(ReadinessCommand, QByteArray());
    return ExchangeAnswered() && !CommandFailed();
}

// A number field of the printer's answer: decimal digits only, and some.
bool ParseAnswerNumber(const QByteArray& field, std::uint32_t* value) {
    return ParseNumber(field.trimmed(), value);
}

// The Z-report numbers of the range; for "all" the first and last from "I". False with
// `reason` set when the printer's answer gives no range to audit.
bool ResolveRange(const AuditRange& range, std::uint32_t* first, std::uint32_t* last,
                  bool* linkLost, QByteArray* reason) {
    if (!range.all) {
        *first = range.first;
        *last = range.last;
        return true;
    }
    QByteArray answer;
    if (!Exchange(InfoRequest, &answer, linkLost)) {
        *reason = *linkLost ? ExchangeFaultText()
                            : "the printer refused the journal information (" +
                                  QByteArray::number(ErrorFlags, 16).toUpper() + ')';
        return false;
    }
    // "P,SIZE,USED,FIRST_Z,LAST_Z,...": the third and fourth fields.
    const QList<QByteArray> fields = answer.split(',');
    const QByteArray quoted = '"' + answer + '"';
    if (fields.size() < 5 || fields[0] != "P" || !ParseAnswerNumber(fields[3], first) ||
        !ParseAnswerNumber(fields[4], last)) {
        *reason = "the journal information " + quoted + " gives no first and last Z-report";
        return false;
    }
    if (*last == 0) {
        *reason = "the journal information " + quoted + " names no Z-report";
        return false;
    }
    if (*first == 0) {
        *first = 1;  // a printer that counts from 0 before its first Z-report
    }
    if (*first > *last) {
        *reason = "the journal information " + quoted + " puts the first Z-report (" +
                  fields[3].trimmed() + ") after the last (" + fields[4].trimmed() + ')';
        return false;
    }
    // An answer naming more Z-reports than any printer holds is cut, as a typed range is.
    if (*last - *first >= MaxAuditZReports) {
        *last = *first + MaxAuditZReports - 1;
    }
    return true;
}

int RangeCount(std::uint32_t first, std::uint32_t last) {
    return last >= first ? static_cast<int>(qMin<std::uint64_t>(std::uint64_t(last) - first + 1,
                                                                std::uint64_t(INT_MAX)))
                         : 0;
}

// The start both walks over the printer's Z-reports share: the readiness check, the range
// resolved (an "all" through the printer's own first and last), the listener told the
// count. False with `end` and `reason` set when the walk cannot begin.
bool BeginRange(const AuditRange& range, AuditListener& listener, std::uint32_t* first, int* total,
                AuditEnd* end, QByteArray* reason) {
    if (!ReadinessPassed()) {
        *end = listener.cancelRequested() ? AuditEnd::Cancelled : AuditEnd::CheckFailed;
        *reason = "the printer is not ready";
        if (!ExchangeAnswered()) {
            *reason += ": " + ExchangeFaultText();
        }
        return false;
    }
    bool linkLost = false;
    std::uint32_t last = 0;
    if (!ResolveRange(range, first, &last, &linkLost, reason)) {
        *end = listener.cancelRequested() ? AuditEnd::Cancelled
               : linkLost                 ? AuditEnd::LinkFailed
                                          : AuditEnd::RangeFailed;
        return false;
    }
    *total = RangeCount(*first, last);
    listener.started(*total);
    return true;
}

// Where `why` is asked for, it gets `reason`.
void Tell(QByteArray* why, const QByteArray& reason) {
    if (why) {
        *why = reason;
    }
}

// Settles the printer's readiness and the range, then calls `each(z, linkLost)` for every
// Z-report of the range in turn, with Cancel reaching an exchange that is waiting for the
// printer too. `each` returns AuditEnd::Completed to go on to the next Z-report, or the end
// of the whole run; `linkLost` is set by its exchanges.
template <typename Each>
AuditEnd ForEachZReport(const AuditRange& range, AuditListener& listener, QByteArray* why,
                        Each each) {
    Tell(why, QByteArray());
    const ExchangeCancelScope cancelScope([&listener] { return listener.cancelRequested(); });
    std::uint32_t first = 0;
    int total = 0;
    AuditEnd end = AuditEnd::Completed;
    QByteArray reason;
    if (!BeginRange(range, listener, &first, &total, &end, &reason)) {
        Tell(why, reason);
        return end;
    }
    bool linkLost = false;
    for (int k = 0; k < total; ++k) {
        if (listener.cancelRequested()) {
            return AuditEnd::Cancelled;
        }
        end = each(first + static_cast<std::uint32_t>(k), linkLost);
        if (end != AuditEnd::Completed) {
            return end;
        }
    }
    return AuditEnd::Completed;
}

}  // namespace

AuditEnd RunJournalAudit(const AuditSettings& settings, AuditListener& listener, QByteArray* why) {
    return ForEachZReport(settings.range, listener, why, [&](std::uint32_t z, bool& linkLost) {
        AuditRow row;
        row.z = z;
        const QByteArray number = QByteArray::number(row.z);
        QByteArray answer;
        StoredDigest stored;
        bool failed = !Exchange(QByteArray(CheckPrefix) + 'R' + number, &answer, &linkLost);
        const bool hasDigest = !failed && ParseStoredDigest(answer, &stored);
        if (hasDigest) {
            row.document = stored.document;
            row.dateTime = stored.dateTime;
            row.storedDigest = stored.digest;
        }
        // The text: the first line comes with "R,Zn", each further one with "N", up to
        // "F". Hashed as it arrives, so memory does not grow with the Z-report.
        JournalTextDigest text;
        if (!failed && listener.cancelRequested()) {
            return AuditEnd::Cancelled;
        }
        if (!failed) {
            failed = !Exchange(QByteArray(ReadPrefix) + 'Z' + number, &answer, &linkLost);
        }
        while (!failed && !EndsJournalRead(answer)) {
            text.addLine(JournalLineOf(answer));
            if (listener.cancelRequested()) {
                return AuditEnd::Cancelled;
            }
            failed = !Exchange(NextLineRequest, &answer, &linkLost);
        }
        if (!failed && settings.askPrinterVerdict) {
            if (listener.cancelRequested()) {
                return AuditEnd::Cancelled;
            }
            if (Exchange(QByteArray(CheckPrefix) + 'Z' + number, &answer, &linkLost)) {
                row.printerVerdict = ParsePrinterCheck(answer).verdict;
            } else if (!linkLost) {
                row.printerVerdict = "refused";
            }
        }
        if ((failed || linkLost) && listener.cancelRequested()) {
            return AuditEnd::Cancelled;  // the exchange was cut short by the cancel
        }
        const QByteArray lostNote = linkLost ? ExchangeFaultText() : QByteArray();
        row.lines = text.lines();
        row.bytes = text.bytes();
        if (failed || linkLost) {
            row.verdict = AuditVerdict::ReadFailed;
            row.note = linkLost ? lostNote
                                : "the printer refused the request (" +
                                      QByteArray::number(ErrorFlags, 16).toUpper() + ')';
        } else {
            if (text.lines() > 0) {
                row.computedDigest = text.hex();
            }
            if (!hasDigest) {
                row.verdict = AuditVerdict::NoData;
                row.note = "no stored digest";
            } else if (text.lines() == 0) {
                row.verdict = AuditVerdict::NoData;
                row.note = "no journal text";
            } else {
                row.verdict = CompareDigests(row.storedDigest, row.computedDigest);
            }
        }
        listener.rowDone(row);
        if (linkLost) {
            Tell(why, lostNote);
            return AuditEnd::LinkFailed;
        }
        return AuditEnd::Completed;
    });
}

AuditEnd ReadReferenceDigests(const AuditRange& range, AuditListener& listener,
                              QList<ReferenceDigest>* digests, QByteArray* why) {
    digests->clear();
    return ForEachZReport(range, listener, why, [&](std::uint32_t z, bool& linkLost) {
        ReferenceDigest reference;
        reference.z = z;
        const QByteArray number = QByteArray::number(reference.z);
        QByteArray answer;
        StoredDigest stored;
        if (Exchange(QByteArray(CheckPrefix) + 'R' + number, &answer, &linkLost) &&
            ParseStoredDigest(answer, &stored)) {
            reference.document = stored.document;
            reference.dateTime = stored.dateTime;
            reference.digest = stored.digest;
            if (Exchange(QByteArray(CheckPrefix) + 'Z' + number, &answer, &linkLost)) {
                reference.bytes = ParsePrinterCheck(answer).bytes;
            }
        }
        if (listener.cancelRequested()) {
            return AuditEnd::Cancelled;
        }
        if (linkLost) {
            Tell(why, ExchangeFaultText());
            return AuditEnd::LinkFailed;
        }
        digests->append(reference);
        return AuditEnd::Completed;
    });
}
