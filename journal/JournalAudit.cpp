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
#include <climits>
#include <iterator>
#include <limits>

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

QByteArray Response() {
    return QByteArray(ResponseData, static_cast<int>(qstrnlen(ResponseData, sizeof ResponseData)));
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
    *answer = Response();
    return true;
}

bool ReadinessPassed() {
    ExecFpCommand(ReadinessCommand, QByteArray());
    return ExchangeAnswered() && !CommandFailed();
}

// The Z-report numbers of the range; for "all" the first and last from "I".
bool ResolveRange(const AuditRange& range, std::uint32_t* first, std::uint32_t* last,
                  bool* linkLost) {
    if (!range.all) {
        *first = range.first;
        *last = range.last;
        return true;
    }
    QByteArray answer;
    if (!Exchange(InfoRequest, &answer, linkLost) || !answer.startsWith('P')) {
        return false;
    }
    // "P,SIZE,USED,FIRST_Z,LAST_Z,...": the third and fourth fields.
    const QList<QByteArray> fields = answer.split(',');
    if (fields.size() < 5) {
        return false;
    }
    *first = static_cast<std::uint32_t>(ReadLongLong(fields[3]));
    *last = static_cast<std::uint32_t>(ReadLongLong(fields[4]));
    if (*first == 0) {
        *first = 1;  // no Z-report yet: "0,0" is an empty range
    }
    // An answer naming more Z-reports than any printer holds is cut, as a typed range is.
    if (*last >= *first && *last - *first >= MaxAuditZReports) {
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

// Splits one CSV line into fields (quoted fields may hold commas and doubled quotes).
QList<QByteArray> CsvFields(const QByteArray& line) {
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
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

QByteArray AuditCountsText(const QList<AuditRow>& rows) {
    int counts[4] = {0, 0, 0, 0};
    for (const AuditRow& row : rows) {
        ++counts[int(row.verdict)];
    }
    QByteArray text;
    for (const AuditVerdict verdict : {AuditVerdict::Matches, AuditVerdict::Differs,
                                       AuditVerdict::NoData, AuditVerdict::ReadFailed}) {
        text += (text.isEmpty() ? "" : ", ") + QByteArray::number(counts[int(verdict)]) + ' ' +
                AuditVerdictText(verdict);
    }
    return text;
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
// count. False with `end` set when the walk cannot begin.
bool BeginRange(const AuditRange& range, AuditListener& listener, std::uint32_t* first, int* total,
                AuditEnd* end) {
    if (!ReadinessPassed()) {
        *end = listener.cancelRequested() ? AuditEnd::Cancelled : AuditEnd::CheckFailed;
        return false;
    }
    bool linkLost = false;
    std::uint32_t last = 0;
    if (!ResolveRange(range, first, &last, &linkLost)) {
        *end = listener.cancelRequested() ? AuditEnd::Cancelled
               : linkLost                 ? AuditEnd::LinkFailed
                                          : AuditEnd::RangeFailed;
        return false;
    }
    *total = RangeCount(*first, last);
    listener.started(*total);
    return true;
}

}  // namespace

AuditEnd RunJournalAudit(const AuditSettings& settings, AuditListener& listener) {
    // Cancel reaches an exchange that is waiting for the printer, too.
    const ExchangeCancelScope cancelScope([&listener] { return listener.cancelRequested(); });
    std::uint32_t first = 0;
    int total = 0;
    AuditEnd end = AuditEnd::Completed;
    if (!BeginRange(settings.range, listener, &first, &total, &end)) {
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
        row.lines = text.lines();
        row.bytes = text.bytes();
        if (failed || linkLost) {
            row.verdict = AuditVerdict::ReadFailed;
            row.note = linkLost ? "no answer from the printer"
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
            return AuditEnd::LinkFailed;
        }
    }
    return AuditEnd::Completed;
}

AuditEnd ReadReferenceDigests(const AuditRange& range, AuditListener& listener,
                              QList<ReferenceDigest>* digests) {
    digests->clear();
    const ExchangeCancelScope cancelScope([&listener] { return listener.cancelRequested(); });
    std::uint32_t first = 0;
    int total = 0;
    AuditEnd end = AuditEnd::Completed;
    if (!BeginRange(range, listener, &first, &total, &end)) {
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
            return AuditEnd::LinkFailed;
        }
        digests->append(reference);
    }
    return AuditEnd::Completed;
}

bool ParseDigestsFile(const QByteArray& bytes, QList<ReferenceDigest>* digests, QByteArray* error) {
    digests->clear();
    // Any line end counts here (CR LF, LF or CR): a digests file holds no text of a printer.
    QByteArray text = bytes;
    text.replace("\r\n", "\n").replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    // The audit's own CSV: its header names the columns.
    int zColumn = -1;
    int digestColumn = -1;
    int bytesColumn = -1;
    int documentColumn = -1;
    int dateColumn = -1;
    bool firstLine = true;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        // The header is the first line that is not a comment (the audit's own CSV says
        // what it is in comment lines above it); the columns are found by their names.
        const bool header = firstLine && line.startsWith(CsvColumns[ZColumn]);
        firstLine = false;
        if (header) {
            const QList<QByteArray> names = CsvFields(line);
            zColumn = names.indexOf(CsvColumns[ZColumn]);
            documentColumn = names.indexOf(CsvColumns[DocumentColumn]);
            dateColumn = names.indexOf(CsvColumns[DateColumn]);
            bytesColumn = names.indexOf(CsvColumns[BytesColumn]);
            digestColumn = names.indexOf(CsvColumns[StoredDigestColumn]);
            if (digestColumn < 0) {
                *error = "Line " + QByteArray::number(i + 1) + ": no \"stored digest\" column";
                return false;
            }
            continue;
        }
        ReferenceDigest reference;
        QByteArray zText;
        if (zColumn >= 0) {
            const QList<QByteArray> fields = CsvFields(lines[i]);
            zText = fields.value(zColumn).trimmed();
            reference.digest = fields.value(digestColumn).trimmed();
            reference.document = fields.value(documentColumn);
            reference.dateTime = fields.value(dateColumn);
            const QByteArray count = fields.value(bytesColumn).trimmed();
            bool ok = false;
            const qlonglong value = count.toLongLong(&ok);
            // A row with no digest read has no text length to go by.
            reference.bytes = ok && !reference.digest.isEmpty() && value >= 0 ? value : -1;
        } else {
            QByteArray simplified = line;
            simplified.replace(',', ' ').replace(';', ' ');
            const QList<QByteArray> fields = simplified.simplified().split(' ');
            zText = fields.value(0);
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
        }
        if (zText.startsWith('Z') || zText.startsWith('z')) {
            zText = zText.mid(1);
        }
        if (!ParseNumber(zText, &reference.z)) {
            *error = "Line " + QByteArray::number(i + 1) + ": invalid Z-report number";
            return false;
        }
        if (!reference.digest.isEmpty() && !IsDigest(reference.digest)) {
            *error =
                "Line " + QByteArray::number(i + 1) + ": the digest is not 40 hexadecimal digits";
            return false;
        }
        if (reference.digest.isEmpty() && zColumn < 0) {
            *error = "Line " + QByteArray::number(i + 1) + ": no digest";
            return false;
        }
        digests->append(reference);
    }
    std::sort(digests->begin(), digests->end(),
              [](const ReferenceDigest& a, const ReferenceDigest& b) { return a.z < b.z; });
    return true;
}

namespace {

// After a text that was not found, the next one is looked for from this many lines on.
constexpr int MaxSlackLines = 2048;
// Without a byte count, and before any text was found, a search goes no further.
constexpr std::int64_t MaxUncountedSearchBytes = 1024 * 1024;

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

// The end of the shortest run of lines from `start` whose digest is `digest`, looking no
// further than `limit` bytes; -1 when there is none.
int FindText(const QList<QByteArray>& lines, int start, const QByteArray& digest,
             std::int64_t limit) {
    JournalTextDigest text;
    for (int end = start; end < lines.size() && text.bytes() < limit;) {
        text.addLine(lines[end++]);
        if (CompareDigests(digest, text.hex()) == AuditVerdict::Matches) {
            return end;
        }
    }
    return -1;
}

}  // namespace

QList<AuditRow> AuditJournalText(const QList<QByteArray>& lines,
                                 const QList<ReferenceDigest>& digests) {
    QList<AuditRow> rows;
    int floor = 0;             // the first line after the texts placed so far
    int pending = -1;          // the row whose text was not found: it starts at `floor`
    std::int64_t longest = 0;  // the longest text found, in bytes
    for (const ReferenceDigest& reference : digests) {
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
        // a byte count says. It starts at `floor`, or after a text that was not found, a
        // little further on: what lies between is that text.
        const bool counted = reference.bytes >= 0;
        const std::int64_t limit = counted       ? 2 * reference.bytes + 1024
                                   : longest > 0 ? 2 * longest + 1024
                                                 : MaxUncountedSearchBytes;
        const int lastStart = pending < 0 ? floor : qMin<int>(lines.size(), floor + MaxSlackLines);
        int start = floor;
        int end = -1;
        for (; start <= lastStart && start < lines.size() && end < 0; ++start) {
            end = FindText(lines, start, reference.digest, limit);
        }
        --start;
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
        } else if (pending >= 0) {
            // Two texts in a row not found: where this one starts is not known.
            row.verdict = AuditVerdict::NoData;
            row.note = "cannot be placed after a Z-report whose text was not found";
        } else {
            // Not found: with a byte count, whole lines up to it; the next text found tells
            // where this one really ends.
            int to = floor;
            if (counted) {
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
                row.note = counted && row.bytes != reference.bytes
                               ? "no run of lines has the stored digest; the text ends off "
                                 "the byte count"
                               : "no run of lines has the stored digest";
                pending = int(rows.size());
            }
        }
        rows << row;
    }
    return rows;
}
