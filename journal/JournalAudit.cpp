#include "journal/JournalAudit.h"

#include "journal/JournalLogic.h"
#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Hex.h"
#include "toolkit/HtmlText.h"
#include "toolkit/Toolkit.h"

#include <QString>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

using toolkit::tk;

namespace {

constexpr int MaxNumberDigits = 9;
constexpr int DigestDigits = 40;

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

QByteArray CsvField(const QByteArray& field) {
    bool quote = false;
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        return field;
    }
    QByteArray out = "\"";
    for (const char c : field) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

// One record of a CSV file: its fields, exactly as written, and the line it starts on.
struct CsvRecord {
    QList<QByteArray> fields;
    int line = 0;
    bool comment = false;  // its first character is an unquoted '#'
};

// The records of CSV text: fields separated by commas, records by CR LF, LF or CR; a field
// that starts with a quote runs to the closing quote, commas, doubled quotes and line
// breaks in it included. Blank lines give no record.
QList<CsvRecord> CsvRecords(const QByteArray& text) {
    QList<CsvRecord> records;
    CsvRecord record;
    QByteArray field;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field under way was quoted
    int line = 1;
    record.line = line;
    auto endField = [&] {
        record.fields << field;
        field.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        const bool blank = record.fields.isEmpty() && field.isEmpty() && !wasQuoted;
        endField();
        if (!blank) {
            records << record;
        }
        record = CsvRecord();
        record.line = line;
    };
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
                    ++line;
                }
                field += c;
            }
        } else if (c == '"' && field.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            ++line;
            endRecord();
        } else {
            if (c == '#' && record.fields.isEmpty() && field.isEmpty() && !wasQuoted) {
                record.comment = true;
            }
            field += c;
        }
    }
    if (!record.fields.isEmpty() || !field.isEmpty() || wasQuoted) {
        endRecord();
    }
    return records;
}

// The saved columns, in the order of AuditRowFields: the verdict beside the number, the
// long digests last.
const char* const CsvColumns[] = {"Z-report",        "verdict", "document",        "date and time",
                                  "lines",           "bytes",   "printer verdict", "stored digest",
                                  "computed digest", "note"};
constexpr int ZColumn = 0;
constexpr int DocumentColumn = 2;
constexpr int DateColumn = 3;
constexpr int BytesColumn = 5;
constexpr int StoredDigestColumn = 7;

}  // namespace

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

void JournalTextDigest::addLine(const QByteArray& line) {
    Sha1Update(&context_, reinterpret_cast<const std::uint8_t*>(line.constData()),
               static_cast<std::uint32_t>(line.size()));
    static const std::uint8_t lineEnd[2] = {'\r', '\n'};
    Sha1Update(&context_, lineEnd, 2);
    ++lines_;
    bytes_ += line.size() + 2;
}

QByteArray JournalTextDigest::hex() const {
    Sha1Context copy = context_;
    std::uint8_t digest[Sha1DigestSize];
    Sha1Final(&copy, digest);
    return toolkit::BytesToHex(QByteArray(reinterpret_cast<const char*>(digest), Sha1DigestSize));
}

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

bool AuditRowFailed(const AuditRow& row) {
    return row.verdict != AuditVerdict::Matches;
}

QList<QByteArray> AuditRowFields(const AuditRow& row) {
    return {QByteArray::number(row.z),
            AuditVerdictText(row.verdict),
            row.document,
            row.dateTime,
            QByteArray::number(row.lines),
            QByteArray::number(row.bytes),
            row.printerVerdict,
            row.storedDigest,
            row.computedDigest,
            row.note};
}

QList<QByteArray> AuditAboutLines(const AuditAbout& about, const QList<AuditRow>& rows) {
    return {"Journal audit: " + about.source,
            "Date: " + about.date,
            "Port: " + (about.port.isEmpty() ? QByteArray("none") : about.port),
            "Tool: " + about.version,
            "Range: " + (about.range.isEmpty() ? QByteArray("the digests file's") : about.range),
            "Totals: " + QByteArray::number(rows.size()) + " Z-reports: " + AuditCountsText(rows)};
}

QByteArray AuditCsv(const QList<AuditRow>& rows, const AuditAbout& about) {
    // What the file is comes first, as comment lines a digests file may hold.
    QByteArray out;
    for (const QByteArray& line : AuditAboutLines(about, rows)) {
        QByteArray safe = line;
        safe.replace('\r', ' ').replace('\n', ' ');
        out += "# " + safe + "\r\n";
    }
    for (int c = 0; c < int(std::size(CsvColumns)); ++c) {
        out += (c == 0 ? "" : ",") + QByteArray(CsvColumns[c]);
    }
    out += "\r\n";
    for (const AuditRow& row : rows) {
        bool firstField = true;
        for (const QByteArray& field : AuditRowFields(row)) {
            out += (firstField ? "" : ",") + CsvField(field);
            firstField = false;
        }
        out += "\r\n";
    }
    return out;
}

QByteArray AuditHtml(const QList<AuditRow>& rows, const AuditAbout& about) {
    const QList<QByteArray> aboutLines = AuditAboutLines(about, rows);
    const QByteArray& title = aboutLines[0];
    auto cell = [](const QByteArray& bytes) {
        return QStringLiteral("<td>") + toolkit::HtmlText(FromCp1251(bytes)) +
               QStringLiteral("</td>");
    };
    QString out =
        QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
        toolkit::HtmlText(FromCp1251(title)) +
        QStringLiteral(
            "</title>\n<style>td,th{border:1px solid #999;padding:2px 6px}"
            "table{border-collapse:collapse}.differs,.no-data,.read-failed{color:#c00}"
            "</style>\n</head>\n<body>\n<h1>") +
        toolkit::HtmlText(FromCp1251(title)) + QStringLiteral("</h1>\n<p>");
    for (int k = 1; k < aboutLines.size(); ++k) {
        out += (k > 1 ? QStringLiteral("<br>\n") : QString()) +
               toolkit::HtmlText(FromCp1251(aboutLines[k]));
    }
    out += QStringLiteral("</p>\n<table>\n<tr>");
    for (const char* column : CsvColumns) {
        out += QStringLiteral("<th>") + QString::fromLatin1(column) + QStringLiteral("</th>");
    }
    out += QStringLiteral("</tr>\n");
    for (const AuditRow& row : rows) {
        const QByteArray verdict = AuditVerdictText(row.verdict);
        out += QStringLiteral("<tr class=\"") +
               QString::fromLatin1(verdict).replace(QLatin1Char(' '), QLatin1Char('-')) +
               QStringLiteral("\">");
        for (const QByteArray& field : AuditRowFields(row)) {
            out += cell(field);
        }
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n</body>\n</html>\n");
    return out.toUtf8();
}

namespace {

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

}  // namespace

AuditEnd RunJournalAudit(const AuditSettings& settings, AuditListener& listener, QByteArray* why) {
    Tell(why, QByteArray());
    // Cancel reaches an exchange that is waiting for the printer, too.
    const ExchangeCancelScope cancelScope([&listener] { return listener.cancelRequested(); });
    std::uint32_t first = 0;
    int total = 0;
    AuditEnd end = AuditEnd::Completed;
    QByteArray reason;
    if (!BeginRange(settings.range, listener, &first, &total, &end, &reason)) {
        Tell(why, reason);
        return end;
    }
    bool linkLost = false;
    for (int k = 0; k < total; ++k) {
        if (listener.cancelRequested()) {
            return AuditEnd::Cancelled;
        }
        AuditRow row;
        row.z = first + static_cast<std::uint32_t>(k);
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
    }
    return AuditEnd::Completed;
}

AuditEnd ReadReferenceDigests(const AuditRange& range, AuditListener& listener,
                              QList<ReferenceDigest>* digests, QByteArray* why) {
    digests->clear();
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
        ReferenceDigest reference;
        reference.z = first + static_cast<std::uint32_t>(k);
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
    }
    return AuditEnd::Completed;
}

namespace {

// One Z-report of a digests file: its number and digest given, checked.
bool CheckReference(int line, QByteArray zText, bool csv, ReferenceDigest* reference,
                    QByteArray* error) {
    if (zText.startsWith('Z') || zText.startsWith('z')) {
        zText = zText.mid(1);
    }
    if (!ParseNumber(zText, &reference->z)) {
        *error = "Line " + QByteArray::number(line) + ": invalid Z-report number";
        return false;
    }
    if (!reference->digest.isEmpty() && !IsDigest(reference->digest)) {
        *error = "Line " + QByteArray::number(line) + ": the digest is not 40 hexadecimal digits";
        return false;
    }
    if (reference->digest.isEmpty() && !csv) {
        *error = "Line " + QByteArray::number(line) + ": no digest";
        return false;
    }
    return true;
}

// The audit's own CSV, its header the first record that is not a comment (the lines about
// the audit come before it): the columns are found by their names, and every field is read
// as written, line breaks inside quotes included.
bool ParseDigestsCsv(const QByteArray& bytes, QList<ReferenceDigest>* digests, QByteArray* error) {
    const QList<CsvRecord> records = CsvRecords(bytes);
    int header = 0;
    while (header < records.size() && records[header].comment) {
        ++header;
    }
    const QList<QByteArray> names = records.value(header).fields;
    const int zColumn = int(names.indexOf(CsvColumns[ZColumn]));
    const int documentColumn = int(names.indexOf(CsvColumns[DocumentColumn]));
    const int dateColumn = int(names.indexOf(CsvColumns[DateColumn]));
    const int bytesColumn = int(names.indexOf(CsvColumns[BytesColumn]));
    const int digestColumn = int(names.indexOf(CsvColumns[StoredDigestColumn]));
    if (digestColumn < 0) {
        *error = "Line " + QByteArray::number(records.value(header).line) +
                 ": no \"stored digest\" column";
        return false;
    }
    for (int r = header + 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        if (record.comment) {
            continue;
        }
        ReferenceDigest reference;
        reference.digest = record.fields.value(digestColumn).trimmed();
        reference.document = record.fields.value(documentColumn);
        reference.dateTime = record.fields.value(dateColumn);
        bool ok = false;
        const qlonglong value = record.fields.value(bytesColumn).trimmed().toLongLong(&ok);
        // A row with no digest read has no text length to go by.
        reference.bytes = ok && !reference.digest.isEmpty() && value >= 0 ? value : -1;
        if (!CheckReference(record.line, record.fields.value(zColumn).trimmed(), true, &reference,
                            error)) {
            return false;
        }
        digests->append(reference);
    }
    return true;
}

}  // namespace

bool ParseDigestsFile(const QByteArray& bytes, QList<ReferenceDigest>* digests, QByteArray* error) {
    digests->clear();
    // The audit's own CSV starts with its header line, after comment lines about the audit.
    QByteArray firstLine;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') {
            ++end;
        }
        firstLine = bytes.mid(start, end - start).trimmed();
        if (!firstLine.isEmpty() && !firstLine.startsWith('#')) {
            break;
        }
        start = end + 1;
    }
    if (firstLine.startsWith(CsvColumns[ZColumn])) {
        if (!ParseDigestsCsv(bytes, digests, error)) {
            return false;
        }
    } else {
        // Any line end counts here (CR LF, LF or CR): the plain form holds no text of a
        // printer.
        QByteArray text = bytes;
        text.replace("\r\n", "\n").replace('\r', '\n');
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty() || line.startsWith('#')) {
                continue;
            }
            QByteArray simplified = line;
            simplified.replace(',', ' ').replace(';', ' ');
            const QList<QByteArray> fields = simplified.simplified().split(' ');
            ReferenceDigest reference;
            reference.digest = fields.value(1);
            if (fields.size() > 3) {
                *error = "Line " + QByteArray::number(i + 1) + ": too many fields";
                return false;
            }
            if (fields.size() == 3) {
                bool ok = false;
                reference.bytes = fields[2].toLongLong(&ok);
                if (!ok || reference.bytes < 0) {
                    *error = "Line " + QByteArray::number(i + 1) + ": invalid byte count \"" +
                             fields[2] + '"';
                    return false;
                }
            }
            if (!CheckReference(i + 1, fields.value(0), false, &reference, error)) {
                return false;
            }
            digests->append(reference);
        }
    }
    std::sort(digests->begin(), digests->end(),
              [](const ReferenceDigest& a, const ReferenceDigest& b) { return a.z < b.z; });
    return true;
}

namespace {

// Without a byte count, and before any text was found, a search from a known start goes
// at most this far.
constexpr std::int64_t MaxUncountedSearchBytes = 1024 * 1024;
// The search from every start of the text (for the first text of a range that the saved
// text may begin before, and for the text after one not found) hashes at most about
// twice the text times the Z-reports, and never needs to stop short below this.
constexpr std::int64_t MinSweepBudgetBytes = 64LL << 20;
// A sweep looks at its progress and Cancel after this many starts, a search from one start
// after this many lines.
constexpr int SweepProgressStarts = 64;
constexpr int PollLines = 4096;
// A digest that occurs more often than this in a text (texts that repeat) keeps its first.
constexpr int MaxMatchesPerDigest = 8;

using RawDigest = std::array<std::uint8_t, Sha1DigestSize>;

struct RawDigestHash {
    std::size_t operator()(const RawDigest& digest) const {
        std::size_t value = 0;
        std::memcpy(&value, digest.data(), sizeof value);
        return value;
    }
};

bool RawDigestOf(const QByteArray& hex, RawDigest* raw) {
    if (!IsDigest(hex)) {
        return false;
    }
    for (int i = 0; i < Sha1DigestSize; ++i) {
        (*raw)[i] = static_cast<std::uint8_t>(toolkit::HexDigitValue(hex[2 * i]) * 16 +
                                              toolkit::HexDigitValue(hex[2 * i + 1]));
    }
    return true;
}

// The digest of lines fed one after the other, each with CR LF, at any point.
class LineHasher {
public:
    LineHasher() { Sha1Init(&context_); }
    void add(const QByteArray& line) {
        Sha1Update(&context_, reinterpret_cast<const std::uint8_t*>(line.constData()),
                   static_cast<std::uint32_t>(line.size()));
        static const std::uint8_t lineEnd[2] = {'\r', '\n'};
        Sha1Update(&context_, lineEnd, 2);
    }
    // The digest of the lines so far; the context stays open for more. Only the padding
    // is needed on the copy: the digest is its hash value.
    RawDigest digest() const {
        Sha1Context copy = context_;
        Sha1Pad(&copy);
        RawDigest digest;
        for (int i = 0; i < Sha1DigestSize; ++i) {
            digest[i] = static_cast<std::uint8_t>(copy.Hash[i / 4] >> (8 * (3 - i % 4)));
        }
        return digest;
    }

private:
    Sha1Context context_;
};

// Fills `row` with the digest of lines [from, to) and its verdict against the stored one.
void Measure(const QList<QByteArray>& lines, int from, int to, AuditRow* row) {
    JournalTextDigest text;
    for (int i = from; i < to; ++i) {
        text.addLine(lines[i]);
    }
    row->lines = text.lines();
    row->bytes = text.bytes();
    row->computedDigest = text.lines() > 0 ? text.hex() : QByteArray();
    row->verdict = text.lines() > 0 ? CompareDigests(row->storedDigest, row->computedDigest)
                                    : AuditVerdict::NoData;
}

// Finds the texts of Z-reports in a saved journal text by their digests. From a known
// start a text is the shortest run of lines with its digest, hashed line by line: the cost
// is the text's length. From an unknown start every start is tried, once for all the
// digests still to place (a sweep), each start hashed over a window of the longest text
// looked for; the sweep's cost is held to about twice the text times the Z-reports.
class TextPlacer {
public:
    TextPlacer(const QList<QByteArray>& lines, const QList<ReferenceDigest>& digests,
               const AuditProgress& progress)
        : lines_(lines),
          digests_(digests),
          progress_(progress),
          raw_(digests.size()),
          known_(digests.size(), false) {
        offsets_.reserve(std::size_t(lines.size()) + 1);
        offsets_.push_back(0);
        for (const QByteArray& line : lines) {
            offsets_.push_back(offsets_.back() + line.size() + 2);
        }
        for (int k = 0; k < digests.size(); ++k) {
            known_[k] = RawDigestOf(digests[k].digest, &raw_[k]);
        }
    }

    // Progress of `done` Z-reports; false once the operator asked to stop.
    bool report(int done) {
        done_ = done;
        if (!stopped_ && progress_ && !progress_(done, int(digests_.size()))) {
            stopped_ = true;
        }
        return !stopped_;
    }
    bool stopped() const { return stopped_; }
    bool swept() const { return swept_; }
    int lineCount() const { return int(lines_.size()); }
    std::int64_t bytesFrom(int line) const { return offsets_.back() - offsets_[line]; }

    // The end of the shortest run of lines from `start` whose digest is digest `k`'s,
    // looking no further than `limit` bytes; -1 when there is none.
    int findAt(int k, int start, std::int64_t limit) {
        if (!known_[k]) {
            return -1;
        }
        LineHasher hasher;
        for (int end = start; end < lines_.size() && offsets_[end] - offsets_[start] < limit;) {
            if ((end - start + 1) % PollLines == 0 && !report(done_)) {
                return -1;
            }
            hasher.add(lines_[end++]);
            if (hasher.digest() == raw_[k]) {
                return end;
            }
        }
        return -1;
    }

    // The first run at or after line `from` whose digest is digest `k`'s, from any start.
    // The sweep is made once, when first needed, for digest `k` and all after it.
    bool findAfter(int k, int from, std::int64_t window, int* start, int* end) {
        if (!swept_) {
            sweep(k, from, window);
        }
        if (!known_[k] || from < sweepFrom_) {
            return false;
        }
        for (const auto& match : matches_[k]) {
            if (match.first >= from) {
                *start = match.first;
                *end = match.second;
                return true;
            }
        }
        return false;
    }

    // The window a sweep hashes from each start: `wanted`, held to the budget.
    std::int64_t sweepWindow(std::int64_t wanted, int from) const {
        const int starts = qMax(1, lineCount() - from);
        const std::int64_t budget =
            qMax(MinSweepBudgetBytes, 2 * bytesFrom(from) * std::int64_t(digests_.size()));
        return qMax<std::int64_t>(1, qMin(wanted, budget / starts));
    }

private:
    void sweep(int first, int from, std::int64_t window) {
        // Digests `first` on are looked for from every start from `from` on.
        swept_ = true;
        sweepFrom_ = from;
        matches_.assign(digests_.size(), {});
        std::unordered_map<RawDigest, QList<int>, RawDigestHash> wanted;
        for (int k = first; k < digests_.size(); ++k) {
            if (known_[k]) {
                wanted[raw_[k]] << k;
            }
        }
        if (wanted.empty()) {
            return;
        }
        for (int start = from; start < lines_.size(); ++start) {
            if ((start - from) % SweepProgressStarts == 0 && !report(done_)) {
                return;
            }
            LineHasher hasher;
            for (int end = start;
                 end < lines_.size() && offsets_[end] - offsets_[start] < window;) {
                hasher.add(lines_[end++]);
                const auto hit = wanted.find(hasher.digest());
                if (hit == wanted.end()) {
                    continue;
                }
                for (const int k : hit->second) {
                    if (matches_[k].size() < MaxMatchesPerDigest) {
                        matches_[k].push_back({start, end});
                    }
                }
            }
        }
    }

    const QList<QByteArray>& lines_;
    const QList<ReferenceDigest>& digests_;
    const AuditProgress& progress_;
    std::vector<std::int64_t> offsets_;  // the byte offset of each line, and the text's end
    std::vector<RawDigest> raw_;
    std::vector<bool> known_;  // the digest is 40 hexadecimal digits
    int done_ = 0;
    bool stopped_ = false;
    bool swept_ = false;
    int sweepFrom_ = 0;
    std::vector<std::vector<std::pair<int, int>>> matches_;  // per digest: start and end
};

}  // namespace

QList<AuditRow> AuditJournalText(const QList<QByteArray>& lines,
                                 const QList<ReferenceDigest>& digests,
                                 const AuditProgress& progress, bool* cancelled) {
    TextPlacer placer(lines, digests, progress);
    QList<AuditRow> rows;
    int floor = 0;             // the first line after the texts placed so far
    int pending = -1;          // the row whose text was not found: it starts at `floor`
    bool placed = false;       // a text was found: `floor` is where the next one starts
    std::int64_t longest = 0;  // the longest text found, in bytes
    // The window of a search from unknown starts: the longest text looked for.
    std::int64_t counted = 0;
    bool uncounted = false;
    for (const ReferenceDigest& reference : digests) {
        if (!reference.digest.isEmpty()) {
            counted = qMax(counted, reference.bytes);
            uncounted = uncounted || reference.bytes < 0;
        }
    }
    for (int k = 0; k < digests.size(); ++k) {
        if (!placer.report(k)) {
            break;
        }
        const ReferenceDigest& reference = digests[k];
        AuditRow row;
        row.z = reference.z;
        row.document = reference.document;
        row.dateTime = reference.dateTime;
        row.storedDigest = reference.digest;
        if (reference.digest.isEmpty()) {
            row.verdict = AuditVerdict::NoData;
            row.note = "no stored digest";
            rows << row;
            continue;
        }
        // The shortest run of lines whose digest is the stored one places the text, whatever
        // a byte count says. It starts at `floor`; before the first text found, or after a
        // text that was not found, it may start further on: what lies between is text
        // before the range, or that text.
        const bool hasCount = reference.bytes >= 0;
        const std::int64_t limit = hasCount      ? 2 * reference.bytes + 1024
                                   : longest > 0 ? 2 * longest + 1024
                                                 : MaxUncountedSearchBytes;
        int start = floor;
        int end = -1;
        if (placed && pending < 0) {
            end = placer.findAt(k, floor, limit);
        } else {
            // From `floor` first, as long as no sweep was made (one covers `floor` too);
            // before any text was found, as far as the text goes.
            if (!placer.swept()) {
                end = placer.findAt(k, floor,
                                    pending >= 0 ? limit : qMax(limit, placer.bytesFrom(floor)));
            }
            if (end < 0) {
                const std::int64_t wanted =
                    qMax(2 * counted + 1024,
                         uncounted ? (longest > 0 ? 2 * longest + 1024
                                                  : 4 * placer.bytesFrom(floor) /
                                                            qMax<qsizetype>(1, digests.size() - k) +
                                                        1024)
                                   : 0);
                if (!placer.findAfter(k, floor, placer.sweepWindow(wanted, floor), &start, &end)) {
                    end = -1;
                }
            }
        }
        if (placer.stopped()) {
            break;
        }
        if (end >= 0) {
            if (pending >= 0) {
                Measure(lines, floor, start, &rows[pending]);
                rows[pending].note = start == floor ? "its text is not in the file"
                                                    : "placed between the texts around it";
            }
            Measure(lines, start, end, &row);
            longest = qMax(longest, row.bytes);
            floor = end;
            pending = -1;
            placed = true;
        } else if (pending >= 0) {
            // Two texts in a row not found: where this one starts is not known.
            row.verdict = AuditVerdict::NoData;
            row.note = "cannot be placed after a Z-report whose text was not found";
        } else {
            // Not found: with a byte count, whole lines up to it; the next text found tells
            // where this one really ends.
            int to = floor;
            if (hasCount) {
                std::int64_t bytes = 0;
                while (to < lines.size() && bytes < reference.bytes) {
                    bytes += lines[to++].size() + 2;
                }
            }
            Measure(lines, floor, to, &row);
            if (floor >= lines.size()) {
                row.note = "no text";
            } else {
                row.verdict = AuditVerdict::Differs;
                row.note = hasCount && row.bytes != reference.bytes
                               ? "no run of lines has the stored digest; the text ends off "
                                 "the byte count"
                               : "no run of lines has the stored digest";
                pending = int(rows.size());
            }
        }
        rows << row;
    }
    if (cancelled) {
        *cancelled = placer.stopped();
    }
    if (!placer.stopped()) {
        placer.report(int(digests.size()));
    }
    return rows;
}
