// The journal audit's common pieces: verdicts and their counts, the range typed, the
// digest of a journal text, the printer's answers about stored digests, and the number and
// digest fields the other parts of the audit read.

#include "journal/JournalAudit.h"

#include "journal/JournalAuditFields.h"
#include "journal/JournalLogic.h"
#include "toolkit/Hex.h"

namespace audit {

// Accepts only 1 to MaxNumberDigits decimal digits and writes `value` only on success. Nine digits
// top out at 999999999, below the uint32 limit, so the sum below cannot overflow. Empty text, a
// sign or a blank is refused.
bool ParseNumber(const QByteArray& text, std::uint32_t* value) {
    if (text.isEmpty() || text.size() > MaxNumberDigits) {
        return false;
    }
    std::uint32_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *value = number;
    return true;
}

// Needs exactly DigestDigits characters, each of which HexDigitValue accepts; a negative value
// marks a character that is not hexadecimal.
bool IsDigest(const QByteArray& text) {
    if (text.size() != DigestDigits) {
        return false;
    }
    for (const char c : text) {
        if (toolkit::HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace audit

using audit::ParseNumber;

// ReadFailed falls out of the switch to the final return, which also answers any value outside the
// four.
QByteArray AuditVerdictText(AuditVerdict verdict) {
    switch (verdict) {
        case AuditVerdict::Matches:
            return "matches";
        case AuditVerdict::Differs:
            return "differs";
        case AuditVerdict::NoData:
            return "no data";
        case AuditVerdict::ReadFailed:
            break;
    }
    return "read failed";
}

// "all" or "a", in any case, gives a default AuditRange with all set. Otherwise "z3-7" finds the
// dash at 2, so first parses "3" and last parses "7". "Z5" has no dash, so both parse "5". "Z-5"
// leaves an empty first number and is refused.
bool ParseAuditRange(const QByteArray& text, AuditRange* range, QByteArray* error) {
    const QByteArray trimmed = text.trimmed();
    const QByteArray lower = trimmed.toLower();
    if (lower == "all" || lower == "a") {
        *range = AuditRange();
        return true;
    }
    AuditRange parsed;
    parsed.all = false;
    const int dash = trimmed.indexOf('-');
    const bool ok =
        trimmed.size() > 1 && (trimmed[0] == 'Z' || trimmed[0] == 'z') &&
        ParseNumber(dash < 0 ? trimmed.mid(1) : trimmed.mid(1, dash - 1), &parsed.first) &&
        ParseNumber(dash < 0 ? trimmed.mid(1) : trimmed.mid(dash + 1), &parsed.last);
    if (!ok) {
        *error = "Invalid range \"" + trimmed + "\": give all, Zn or Zn-m";
        return false;
    }
    if (parsed.last < parsed.first) {
        *error = "Invalid range \"" + trimmed + "\": the last Z-report comes before the first";
        return false;
    }
    // This runs after the order check, so the subtraction cannot wrap. Z1-100000 gives 99999 and
    // passes; Z0-100000 gives 100000 and is refused.
    if (parsed.last - parsed.first >= MaxAuditZReports) {
        *error = "Invalid range \"" + trimmed + "\": at most " +
                 QByteArray::number(MaxAuditZReports) + " Z-reports at a time";
        return false;
    }
    *range = parsed;
    return true;
}

JournalTextDigest::JournalTextDigest() {
    Sha1Init(&context_);
}

// The line's bytes are hashed, then CR LF. A line "AB" therefore adds 4 to bytes_ and 1 to lines_.
void JournalTextDigest::addLine(const QByteArray& line) {
    Sha1Update(&context_, reinterpret_cast<const std::uint8_t*>(line.constData()),
               static_cast<std::uint32_t>(line.size()));
    static const std::uint8_t lineEnd[2] = {'\r', '\n'};
    Sha1Update(&context_, lineEnd, 2);
    ++lines_;
    bytes_ += line.size() + 2;
}

// Finalising a copy leaves context_ open, so hex can be read mid-stream and further lines still
// added.
QByteArray JournalTextDigest::hex() const {
    Sha1Context copy = context_;
    std::uint8_t digest[Sha1DigestSize];
    Sha1Final(&copy, digest);
    return toolkit::BytesToHex(QByteArray(reinterpret_cast<const char*>(digest), Sha1DigestSize));
}

// The fields start after "P," at index 2, and two more commas must follow. "P,12,T,ABC" gives
// document "12", date and time "T" and digest "ABC". The digest keeps any later commas.
bool ParseStoredDigest(const QByteArray& answer, StoredDigest* stored) {
    if (!answer.startsWith('P') || answer.size() < 2) {
        return false;
    }
    const int first = answer.indexOf(',', 2);
    const int second = first < 0 ? -1 : answer.indexOf(',', first + 1);
    if (second < 0) {
        return false;
    }
    stored->document = answer.mid(2, first - 2);
    stored->dateTime = answer.mid(first + 1, second - first - 1);
    stored->digest = answer.mid(second + 1);
    return true;
}

// A one-byte answer other than 'P' means no data and zero bytes. Any other answer is correct when
// it starts with 'P' and not equal otherwise. The byte count is read after the first comma past
// index 2; with no such comma, bytes stays at its default.
PrinterCheck ParsePrinterCheck(const QByteArray& answer) {
    PrinterCheck check;
    if (answer.size() == 1 && answer[0] != 'P') {
        check.verdict = "no data";
        check.bytes = 0;
        return check;
    }
    check.verdict = answer.startsWith('P') ? "correct" : "not equal";
    const int first = answer.indexOf(',', 2);
    if (first >= 0) {
        check.bytes = ReadLongLong(answer, first + 1);
    }
    return check;
}

// Only the stored digest is trimmed; both sides are upper-cased, so hexadecimal case never decides
// the verdict.
AuditVerdict CompareDigests(const QByteArray& stored, const QByteArray& computed) {
    return stored.trimmed().toUpper() == computed.toUpper() ? AuditVerdict::Matches
                                                            : AuditVerdict::Differs;
}

QByteArray AuditCountsText(const AuditCounts& counts) {
    QByteArray text;
    for (const AuditVerdict verdict : {AuditVerdict::Matches, AuditVerdict::Differs,
                                       AuditVerdict::NoData, AuditVerdict::ReadFailed}) {
        text += (text.isEmpty() ? "" : ", ") + QByteArray::number(counts.of(verdict)) + ' ' +
                AuditVerdictText(verdict);
    }
    return text;
}

QByteArray AuditCountsText(const QList<AuditRow>& rows) {
    AuditCounts counts;
    for (const AuditRow& row : rows) {
        counts.add(row);
    }
    return AuditCountsText(counts);
}

// The time left is the mean time per done Z-report times those remaining. For 12 of 40 after 30 s:
// 2.5 s × 28 = 70 s, shown as "1:10 left". The guard keeps done nonzero for the division.
QByteArray AuditProgressText(int done, int total, std::int64_t elapsedNs) {
    QByteArray text = QByteArray::number(done) + " of " + QByteArray::number(total) + " Z-reports";
    if (done > 0 && done < total && elapsedNs > 0) {
        const double left = double(elapsedNs) / 1e9 / done * (total - done);
        const qint64 seconds = static_cast<qint64>(left + 0.5);
        text += ", about " + QByteArray::number(seconds / 60) + ':' +
                QByteArray::number(seconds % 60).rightJustified(2, '0') + " left";
    }
    return text;
}

// NoData and ReadFailed count as failures, as Differs does.
bool AuditRowFailed(const AuditRow& row) {
    return row.verdict != AuditVerdict::Matches;
}
