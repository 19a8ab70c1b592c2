// The journal audit's files: the results written as CSV and as HTML, and the digests
// files read for an audit of a saved text (the audit's own CSV among them).

#include "journal/JournalAudit.h"

#include "journal/JournalAuditFields.h"
#include "toolkit/Cp1251.h"
#include "toolkit/HtmlText.h"

#include <QString>
#include <algorithm>
#include <iterator>

using audit::IsDigest;
using audit::ParseNumber;

namespace {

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
