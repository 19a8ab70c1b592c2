#include "sim/Journal.h"

#include <QCryptographicHash>
#include <QDate>
#include <QString>

#include "sim/Commands.h"
#include "toolkit/Cp1251.h"

namespace fpsim {

namespace {

constexpr int kSyntaxErrorByte = 0;  // S0 bit 0
constexpr int kSyntaxErrorBit = 0;
constexpr int kNotPermittedByte = 1;  // S1 bit 1
constexpr int kNotPermittedBit = 1;
constexpr int kMaxNumberDigits = 9;
constexpr int kJournalCommand = 119;

const char* const kItems[] = {"Хляб",   "Мляко",  "Кафе",    "Вода",
                              "Сирене", "Ябълки", "Вестник", "Батерия"};

// A small generator of its own, so that the content never depends on the library's.
class Generator {
public:
    // Linear congruential step returning the bits from 16 up, modulo n, so n must be positive. The
    // seed is fixed, so every run yields the same sequence and the same journal.
    int below(int n) {
        seed_ = seed_ * 1103515245u + 12345u;
        return static_cast<int>((seed_ >> 16) % static_cast<quint32>(n));
    }

private:
    quint32 seed_ = 0x20260105u;
};

QByteArray Text(const QString& text) {
    return ToCp1251(text);
}

// "DD-MM-YYYY HH:MM:SS"; minuteOfDay 545 gives the time 09:05.
QByteArray DateTimeText(const QDate& date, int minuteOfDay, int second) {
    return QString::asprintf("%02d-%02d-%04d %02d:%02d:%02d", date.day(), date.month(), date.year(),
                             minuteOfDay / 60, minuteOfDay % 60, second)
        .toLatin1();
}

// 1234 cents gives "12.34".
QByteArray Amount(int cents) {
    return QString::asprintf("%d.%02d", cents / 100, cents % 100).toLatin1();
}

// Upper-case hex of the SHA-1 digest, the form in which stored and recalculated digests are
// compared as text.
QByteArray Sha1Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper();
}

JournalAnswer Refused(int byte, int bit) {
    JournalAnswer answer;
    answer.statusByte = byte;
    answer.statusBit = bit;
    return answer;
}

// Data leaves the status fields at their defaults; the 119 handler sets a bit only when statusByte
// is 0 or more.
JournalAnswer Data(const QByteArray& data) {
    JournalAnswer answer;
    answer.data = data;
    return answer;
}

// Digits only, 1 to kMaxNumberDigits of them.
bool ParseNumber(const QByteArray& text, quint32* value) {
    // At most 9 digits keeps the value below 10^9, so it fits in quint32 without wrapping. Empty
    // text or a sign fails, and *value is left untouched on failure.
    if (text.isEmpty() || text.size() > kMaxNumberDigits) {
        return false;
    }
    quint32 number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<quint32>(c - '0');
    }
    *value = number;
    return true;
}

// ASCII letters only, independent of locale.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

Journal::Journal(const JournalOptions& options) : options_(options) {
    // With 0 lines build adds no day at all, since its loop condition fails at once.
    options_.lines = qBound(0, options_.lines, kMaxJournalLines);
    build();
}

void Journal::build() {
    Generator random;
    const QDate firstDay(2026, 1, 5);
    const int target = options_.lines;
    quint32 documentNumber = 1;

    // Each day is generated whole even when it passes the target; the excess is cut after the
    // loop. Document numbers run on across days, and day k gets Z-report number k + 1.
    for (int day = 0; lines_.size() < target; ++day) {
        const quint32 z = static_cast<quint32>(day + 1);
        const QDate date = firstDay.addDays(day);
        QList<QByteArray> dayLines;
        QList<Document> dayDocuments;
        auto startDocument = [&]() {
            Document document;
            document.number = documentNumber++;
            // firstLine is relative to the day; the day's base in lines_ is added once the day is
            // stored.
            document.firstLine = dayLines.size();
            document.zReport = z;
            dayDocuments << document;
        };
        auto endDocument = [&]() {
            Document& document = dayDocuments.last();
            document.lineCount = dayLines.size() - document.firstLine;
        };

        int minute = 9 * 60;
        int dayCents = 0;
        // 3 to 10 receipts a day, each with 1 to 6 items, quantities 1 to 3 and prices of 50 to
        // 999 cents.
        const int receipts = 3 + random.below(8);
        for (int r = 0; r < receipts; ++r) {
            // Receipt times start at 09:00 and advance 5 to 44 minutes each.
            minute += 5 + random.below(40);
            startDocument();
            dayLines << "*," + Text(QStringLiteral("        ТЕСТОВ ОБЕКТ"));
            dayLines << "P," + Text(QStringLiteral("  гр. София, ул. Тестова 1"));
            int cents = 0;
            const int items = 1 + random.below(6);
            for (int i = 0; i < items; ++i) {
                const QString name = QString::fromUtf8(kItems[random.below(8)]);
                const int quantity = 1 + random.below(3);
                const int price = 50 + random.below(950);
                cents += quantity * price;
                dayLines << "P," + Text(QStringLiteral("%1 %2 x %3 = %4 Б")
                                            .arg(name, -10)
                                            .arg(quantity)
                                            .arg(QString::fromLatin1(Amount(price)), 6)
                                            .arg(QString::fromLatin1(Amount(quantity * price)), 7));
            }
            dayCents += cents;
            dayLines << "P," + Text(QStringLiteral("ОБЩО %1").arg(
                                   QString::fromLatin1(Amount(cents)), 27));
            // The cash paid is the total rounded up to the next whole 10.00: 1234 cents gives
            // 20.00, and exactly 2000 cents gives 30.00.
            dayLines << "P," + Text(QStringLiteral("В БРОЙ %1")
                                        .arg(QString::fromLatin1(Amount((cents / 1000 + 1) * 1000)),
                                             25));
            dayLines << "P," +
                            QByteArray::number(dayDocuments.last().number).rightJustified(7, '0') +
                            "   " + DateTimeText(date, minute, random.below(60));
            dayLines << "P," + Text(QStringLiteral("         ФИСКАЛЕН БОН"));
            endDocument();
        }

        // The Z-report is a document of its own, so the documents line counts it: receipts + 1.
        startDocument();
        const Document& zDocument = dayDocuments.last();
        const QByteArray zTime = DateTimeText(date, 22 * 60 + random.below(10), random.below(60));
        dayLines << "*," + Text(QStringLiteral("   ДНЕВЕН ФИНАНСОВ ОТЧЕТ"));
        dayLines << "P," + Text(QStringLiteral("  С НУЛИРАНЕ  Z-ОТЧЕТ № %1")
                                    .arg(z, 4, 10, QLatin1Char('0')));
        dayLines << "P," + Text(QStringLiteral("ДОКУМЕНТИ %1").arg(dayDocuments.size(), 22));
        dayLines << "P," + Text(QStringLiteral("ОБОРОТ %1")
                                    .arg(QString::fromLatin1(Amount(dayCents)), 25));
        dayLines << "P," + QByteArray::number(zDocument.number).rightJustified(7, '0') + "   " +
                        zTime;
        endDocument();

        // Index 2 is the first item line of the day; offset 6 puts the zero byte inside its text,
        // after the two-byte prefix.
        if (z == options_.zeroByteZ && dayLines.size() > 2) {
            // A byte 0x00 inside an item line: data of the line like any other byte.
            dayLines[2].insert(6, '\0');
        }

        ZReport report;
        report.number = z;
        report.documentNumber = zDocument.number;
        report.dateTime = zTime;
        report.documentCount = static_cast<quint32>(dayDocuments.size());
        // The stored digest covers each line without its first two bytes, each ended by CR LF,
        // taken before any later alteration.
        QByteArray text;
        for (const QByteArray& line : dayLines) {
            text += line.mid(2) + "\r\n";
        }
        report.storedDigest = Sha1Hex(text);

        // On the no-data day the ZReport and Documents are still recorded with lineCount 0, but
        // its lines are never added, so the next day starts at the same base.
        const bool keep = z != options_.noDataZ;
        const int base = lines_.size();
        report.firstLine = base;
        report.lineCount = keep ? dayLines.size() : 0;
        for (Document& document : dayDocuments) {
            document.firstLine += base;
            if (!keep) {
                document.lineCount = 0;
            }
        }
        documents_ << dayDocuments;
        zReports_ << report;
        if (keep) {
            lines_ << dayLines;
        }
    }

    // The journal ends with the day still open: what lies past the size was not printed
    // yet, and a day whose Z-report was not complete has no Z-report.
    if (lines_.size() > target) {
        // A Z-report whose lines reach past the size is removed, and its documents get zReport 0,
        // which no Z range matches. Documents starting at or past the size are removed, and one
        // that straddles it is shortened.
        lines_.resize(target);
        while (!zReports_.isEmpty() && zReports_.last().lineCount > 0 &&
               zReports_.last().firstLine + zReports_.last().lineCount > target) {
            const quint32 removed = zReports_.takeLast().number;
            for (Document& document : documents_) {
                if (document.zReport == removed) {
                    document.zReport = 0;
                }
            }
        }
        while (!documents_.isEmpty() && documents_.last().lineCount > 0 &&
               documents_.last().firstLine >= target) {
            documents_.removeLast();
            --documentNumber;
        }
        for (Document& document : documents_) {
            if (document.lineCount > 0 && document.firstLine + document.lineCount > target) {
                document.lineCount = target - document.firstLine;
            }
        }
    }

    // An altered Z-report: one amount of its first receipt changed after its digest was
    // stored, or bytes added at the end of that line.
    if (const ZReport* altered = zReport(options_.alteredZ); altered && altered->lineCount > 2) {
        // firstLine + 2 is the first item line of that Z-report's day. Without a tail, the line's
        // last digit is raised by one, with 9 wrapping to 0 ("12.39" becomes "12.30"); the loop
        // never touches the two-byte prefix.
        QByteArray& line = lines_[altered->firstLine + 2];
        if (!options_.alteredTail.isEmpty()) {
            line += options_.alteredTail;
        } else {
            for (int i = line.size() - 1; i >= 2; --i) {
                if (line[i] >= '0' && line[i] <= '9') {
                    line[i] = static_cast<char>('0' + (line[i] - '0' + 1) % 10);
                    break;
                }
            }
        }
    }

    usedBytes_ = 0;
    for (const QByteArray& line : lines_) {
        usedBytes_ += line.size();  // the line and its CR LF in place of the flag
    }
}

// Linear search; nullptr for a number never made or removed by the cut.
const Journal::ZReport* Journal::zReport(quint32 number) const {
    for (const ZReport& report : zReports_) {
        if (report.number == number) {
            return &report;
        }
    }
    return nullptr;
}

// Empty text for an unknown report or one with no data.
QByteArray Journal::zReportText(quint32 number) const {
    const ZReport* report = zReport(number);
    QByteArray text;
    if (report) {
        for (int i = report->firstLine; i < report->firstLine + report->lineCount; ++i) {
            text += line(i) + "\r\n";
        }
    }
    return text;
}

// The requests the journal takes; "R,Q..." is left to the other 119 handler.
bool Journal::IsTextRequest(const QByteArray& data) {
    return data == "N" || data == "I" || (data.startsWith("R,") && !data.startsWith("R,Q")) ||
           data.startsWith("P,") || data.startsWith("C,");
}

// Spans the documents in [firstDocument, endDocument) that still have lines, from the first one's
// start to the last one's end; documents counts only those with lines. This relies on documents
// lying in ascending line order.
Journal::Range Journal::documentRange(int firstDocument, int endDocument) const {
    Range range;
    range.firstLine = -1;
    for (int d = firstDocument; d < endDocument; ++d) {
        const Document& document = documents_[d];
        if (document.lineCount == 0) {
            continue;
        }
        if (range.firstLine < 0) {
            range.firstLine = document.firstLine;
        }
        range.endLine = document.firstLine + document.lineCount;
        ++range.documents;
    }
    if (range.firstLine < 0) {
        range = Range();  // no line of these documents is in the journal
    }
    return range;
}

// Accepts "A", or Z, D or L followed by "n" or "n-m", with the letter in any case. Syntax is
// returned for an unknown letter, bad digits or m < n; a valid range that matches nothing is Ok
// with an empty Range.
Journal::Parse Journal::parseRange(const QByteArray& text, Range* range) const {
    *range = Range();
    if (text.size() == 1 && Upper(text[0]) == 'A') {
        *range = documentRange(0, documents_.size());
        return Parse::Ok;
    }
    if (text.isEmpty()) {
        return Parse::Syntax;
    }
    const char kind = Upper(text[0]);
    if (kind != 'Z' && kind != 'D' && kind != 'L') {
        return Parse::Syntax;
    }
    const QByteArray numbers = text.mid(1);
    const int dash = numbers.indexOf('-');
    quint32 from = 0;
    quint32 to = 0;
    // Without '-' both ends are read from the same digits, so "Z7" means 7 to 7. "Z3-" fails on
    // its empty second part.
    if (!ParseNumber(dash < 0 ? numbers : numbers.left(dash), &from) ||
        !ParseNumber(dash < 0 ? numbers : numbers.mid(dash + 1), &to) || to < from) {
        return Parse::Syntax;
    }
    if (kind == 'L') {
        // Lines from 1 on; a range may start or end inside a document.
        const qint64 first = qMax<qint64>(from, 1) - 1;
        const qint64 end = qMin<qint64>(to, lines_.size());
        if (first < end) {
            range->firstLine = static_cast<int>(first);
            range->endLine = static_cast<int>(end);
            for (int i = range->firstLine; i < range->endLine; ++i) {
                range->documents += marksDocument(i) ? 1 : 0;
            }
        }
        return Parse::Ok;
    }
    int first = documents_.size();
    int end = 0;
    // Takes the document positions from the first to the last match. Key 0 (a document whose
    // Z-report was cut) never matches.
    for (int d = 0; d < documents_.size(); ++d) {
        const Document& document = documents_[d];
        const quint32 key = kind == 'Z' ? document.zReport : document.number;
        if (key != 0 && key >= from && key <= to) {
            first = qMin(first, d);
            end = d + 1;
        }
    }
    if (first < end) {
        *range = documentRange(first, end);
    }
    return Parse::Ok;
}

// "X" checks all Z-reports, "Rn" returns the stored record of report n and "Zn" recalculates its
// digest.
JournalAnswer Journal::check(const QByteArray& text) const {
    if (text.isEmpty()) {
        return Refused(kSyntaxErrorByte, kSyntaxErrorBit);
    }
    const char kind = Upper(text[0]);
    if (kind == 'X' && text.size() == 1) {
        int correct = 0;
        int notEqual = 0;
        int noData = 0;
        for (const ZReport& report : zReports_) {
            if (report.lineCount == 0) {
                ++noData;
            } else if (Sha1Hex(zReportText(report.number)) == report.storedDigest) {
                ++correct;
            } else {
                ++notEqual;
            }
        }
        // "P,total,correct,notEqual,noData", or "N,..." when any digest differs: 5 reports with
        // one altered give "N,5,4,1,0".
        return Data(QByteArray(notEqual ? "N," : "P,") + QByteArray::number(zReports_.size()) +
                    ',' + QByteArray::number(correct) + ',' + QByteArray::number(notEqual) + ',' +
                    QByteArray::number(noData));
    }
    quint32 number = 0;
    if ((kind != 'R' && kind != 'Z') || !ParseNumber(text.mid(1), &number)) {
        return Refused(kSyntaxErrorByte, kSyntaxErrorBit);
    }
    const ZReport* report = zReport(number);
    // R answers from the stored record even for a no-data report; "F" only for an unknown number.
    if (kind == 'R') {
        if (!report) {
            return Data("F");
        }
        return Data("P," + QByteArray::number(report->documentNumber) + ',' + report->dateTime +
                    ',' + report->storedDigest);
    }
    if (!report || report->lineCount == 0) {
        return Data("N");
    }
    const QByteArray journalText = zReportText(number);
    const QByteArray calculated = Sha1Hex(journalText);
    int documents = 0;
    for (const Document& document : documents_) {
        if (document.zReport == number && document.lineCount > 0) {
            ++documents;
        }
    }
    // The documents of this report that have lines, and the byte length of the text that was
    // hashed.
    const QByteArray counts =
        QByteArray::number(documents) + ',' + QByteArray::number(journalText.size()) + ',';
    if (calculated == report->storedDigest) {
        return Data("P," + counts + calculated);
    }
    // On a mismatch the stored digest comes first, then the calculated one.
    return Data("N," + counts + report->storedDigest + ',' + calculated);
}

JournalAnswer Journal::answer(const QByteArray& data) {
    // While unavailable every request is refused and any reading is ended.
    if (options_.unavailable) {
        readNext_ = -1;
        return Refused(kNotPermittedByte, kNotPermittedBit);
    }
    if (data == "N") {
        // N continues a reading started by R. After its last line, or with no reading, it answers
        // "F" and ends the reading.
        if (readNext_ >= 0 && readNext_ < readEnd_) {
            return Data(lines_[readNext_++]);
        }
        readNext_ = -1;
        return Data("F");
    }
    if (data == "I") {
        if (!options_.infoAnswer.isEmpty()) {
            return Data(options_.infoAnswer);
        }
        quint32 firstDocument = 0;
        quint32 lastDocument = 0;
        for (const Document& document : documents_) {
            if (document.lineCount > 0) {
                // 0 means unset; document numbers start at 1, so the first document with lines
                // sets it. Both stay 0 when no document has lines.
                firstDocument = firstDocument ? firstDocument : document.number;
                lastDocument = document.number;
            }
        }
        const quint32 firstZ = zReports_.isEmpty() ? 0 : zReports_.first().number;
        const quint32 lastZ = zReports_.isEmpty() ? 0 : zReports_.last().number;
        return Data("P," + QByteArray::number(options_.capacity) + ',' +
                    QByteArray::number(usedBytes_) + ',' + QByteArray::number(firstZ) + ',' +
                    QByteArray::number(lastZ) + ',' + QByteArray::number(firstDocument) + ',' +
                    QByteArray::number(lastDocument));
    }
    if (data.startsWith("R,")) {
        // Any earlier reading ends first, so an R that is refused or finds nothing also ends it.
        // The range's first line is returned here, and N goes on from the next line.
        readNext_ = -1;
        Range range;
        if (parseRange(data.mid(2), &range) != Parse::Ok) {
            return Refused(kSyntaxErrorByte, kSyntaxErrorBit);
        }
        if (range.endLine <= range.firstLine) {
            return Data("F");  // nothing to read in that range
        }
        readNext_ = range.firstLine + 1;
        readEnd_ = range.endLine;
        return Data(lines_[range.firstLine]);
    }
    if (data.startsWith("P,<") || data.startsWith("P,>")) {
        Range range;
        if (parseRange(data.mid(3), &range) != Parse::Ok) {
            return Refused(kSyntaxErrorByte, kSyntaxErrorBit);
        }
        JournalAnswer answer = Data(QByteArray::number(range.documents));
        // "P,<" and "P,>" are handled alike; the work time is lines × printMsPerLine, with a
        // negative setting taken as 0. For example, 12 lines at 50 ms give 600 ms.
        answer.workMs = (range.endLine - range.firstLine) * qMax(0, options_.printMsPerLine);
        return answer;
    }
    if (data.startsWith("C,")) {
        return check(data.mid(2));
    }
    // Reached by text requests of no known form, such as "P," not followed by '<' or '>'.
    return Refused(kSyntaxErrorByte, kSyntaxErrorBit);
}

void AddJournalCommands(CommandTable& table) {
    // Takes whatever 119 handler is registered when this runs, so this must be added after any
    // other 119 handler for that one to keep working. Without one, data is echoed, as
    // CommandTable::run does for unknown commands.
    const CommandHandler other = table.handler(kJournalCommand);
    table.add(kJournalCommand, [other](PrinterState& state, const QByteArray& data) {
        if (!Journal::IsTextRequest(data)) {
            if (other) {
                return other(state, data);
            }
            Reply echo;
            echo.data = data;
            return echo;
        }
        const JournalAnswer answer = state.journal.answer(data);
        Reply reply;
        reply.data = answer.data;
        if (answer.statusByte >= 0) {
            // The bit belongs to this reply only; the standing status is not changed.
            reply.status[answer.statusByte] |= 1 << answer.statusBit;
        }
        reply.workMs = answer.workMs;
        return reply;
    });
}

}  // namespace fpsim
