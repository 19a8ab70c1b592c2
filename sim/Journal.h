#pragma once

// The printer's electronic journal as text: documents grouped by Z-reports, each Z-report
// storing the SHA-1 of its journal text, and the answers of command 119 that read, print,
// summarise and check it.
//
// A Z-report's journal text is its lines (the documents since the previous Z-report and
// the Z-report's own document), each followed by CR LF, in Windows-1251: exactly the bytes
// the tool's journal window hashes when those lines are selected.
//
// Requests (the data of command 119) and answers:
//   "R,RANGE"   first line of RANGE: "*," and the line for the first line of a document,
//               "P," and the line otherwise; the read goes on with "N"; "F" at once when
//               the range holds no line of the journal
//   "N"         the next line of the read, "F" after its last line
//   "P,<RANGE"  prints RANGE in small print, "P,>RANGE" in normal print; answers the
//               number of documents printed (document marks among the lines printed),
//               sending wait bytes while it prints
//   "I"         "P,SIZE,USED,FIRST_Z,LAST_Z,FIRST_DOC,LAST_DOC"
//   "C,Rn"      Z-report n: "P,DOCUMENT_NUMBER,DD-MM-YYYY HH:MM:SS,STORED_SHA1"; "F" when
//               there is no Z-report n
//   "C,Zn"      checks Z-report n's journal text against its stored digest:
//               "P,DOCUMENTS,BYTES,SHA1" when equal, "N,DOCUMENTS,BYTES,STORED,CALCULATED"
//               when not, "N" alone when the journal holds no text of it
//   "C,X"       checks every Z-report: "P,CHECKED,CORRECT,NOT_EQUAL,NO_DATA" with the
//               verdict "N" instead of "P" when one is not equal
// RANGE is "A" (the whole journal), "Zn" or "Zn-m" (the documents of Z-reports n to m),
// "Dn" or "Dn-m" (documents n to m) or "Ln" or "Ln-m" (lines n to m, from 1); letters may
// be in either case, numbers have 1 to 9 digits. A request of another form gets "Syntax
// error" (S0 bit 0). A journal made unavailable answers every request with "Command not
// permitted" (S1 bit 1).
//
// The content is the same for the same options: receipts and Z-reports of consecutive days
// from 5 January 2026 on, in Bulgarian.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace fpsim {

class CommandTable;

constexpr int kDefaultJournalLines = 600;
constexpr int kMaxJournalLines = 1000000;
constexpr qint64 kDefaultJournalCapacity = 16 * 1024 * 1024;

struct JournalOptions {
    int lines = kDefaultJournalLines;  // the journal holds exactly this many lines
    quint32 alteredZ = 0;              // this Z-report's text changed after its digest
    quint32 noDataZ = 0;               // this Z-report's text is gone from the journal
    quint32 zeroByteZ = 0;   // a line of this Z-report's text holds a 0x00 byte, in its digest too
    QByteArray alteredTail;  // when set, the altered line gets these bytes added at its end
                             // rather than a digit changed
    qint64 capacity = kDefaultJournalCapacity;  // the journal's size in bytes, for "I"
    int printMsPerLine = 2;                     // printing time per line
    QByteArray infoAnswer;                      // when not empty, "I" is answered with it as is
    bool unavailable = false;                   // every request gets "Command not permitted"
};

struct JournalAnswer {
    QByteArray data;
    int statusByte = -1;  // a status bit set in this answer only: -1 none
    int statusBit = 0;
    int workMs = 0;  // how long the printer works before it answers
};

class Journal {
public:
    struct Document {
        quint32 number = 0;
        int firstLine = 0;
        int lineCount = 0;    // 0: its text is not in the journal
        quint32 zReport = 0;  // the Z-report that closed its day; 0: the day is still open
    };
    struct ZReport {
        quint32 number = 0;
        quint32 documentNumber = 0;  // the Z-report's own document
        QByteArray dateTime;         // "DD-MM-YYYY HH:MM:SS"
        quint32 documentCount = 0;   // documents of its day, its own included
        int firstLine = 0;
        int lineCount = 0;        // 0: no journal text
        QByteArray storedDigest;  // 40 upper-case hexadecimal digits
    };

    explicit Journal(const JournalOptions& options = {});

    const JournalOptions& options() const { return options_; }
    int lineCount() const { return lines_.size(); }
    // The line as the window shows it (without the flag and separator).
    QByteArray line(int index) const { return lines_[index].mid(2); }
    bool marksDocument(int index) const { return lines_[index].startsWith('*'); }
    const QList<Document>& documents() const { return documents_; }
    const QList<ZReport>& zReports() const { return zReports_; }
    const ZReport* zReport(quint32 number) const;
    // Z-report `number`'s journal text as the journal holds it now: its lines with CR LF.
    QByteArray zReportText(quint32 number) const;
    // Bytes of the whole text, each line with CR LF.
    qint64 usedBytes() const { return usedBytes_; }

    // True for the requests this class answers ("R,Q..." raw reads are not among them).
    static bool IsTextRequest(const QByteArray& data);
    JournalAnswer answer(const QByteArray& data);

private:
    struct Range {
        int firstLine = 0;
        int endLine = 0;
        int documents = 0;
    };
    enum class Parse { Ok, Syntax };

    void build();
    Parse parseRange(const QByteArray& text, Range* range) const;
    Range documentRange(int firstDocument, int endDocument) const;
    JournalAnswer check(const QByteArray& text) const;

    JournalOptions options_;
    QList<QByteArray> lines_;  // as answered: flag, separator, line
    QList<Document> documents_;
    QList<ZReport> zReports_;
    qint64 usedBytes_ = 0;
    int readNext_ = -1;  // the line "N" answers next; -1: no read under way
    int readEnd_ = -1;
};

// Adds the text journal's requests to command 119. Requests of other forms go to the entry
// command 119 had before (the raw journal reads), or are echoed when it had none.
void AddJournalCommands(CommandTable& table);

}  // namespace fpsim
