#pragma once

// The journal window's logic, without widgets: request texts, the answers of the journal
// commands, the report texts of Info and Check, the status-line texts, the journal text
// file and the digest of selected bytes. Every text here is Windows-1251 bytes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// The printer's journal command and the readiness check before it.
constexpr int JournalCommand = 119;
constexpr int ReadinessCommand = 74;

// Request prefixes.
extern const char ReadPrefix[];        // "R,"
extern const char NextLineRequest[];   // "N"
extern const char PrintSmallPrefix[];  // "P,<"
extern const char PrintLargePrefix[];  // "P,>"
extern const char InfoRequest[];       // "I"
extern const char CheckPrefix[];       // "C,"

// The request box's text without leading and trailing blanks and control characters.
QByteArray TrimRequestText(const QByteArray& text);

struct JournalRequest {
    QByteArray data;       // prefix and trimmed text
    QByteArray text;       // the trimmed text alone
    bool empty = false;    // no text: nothing is to be sent
    bool tooLong = false;  // prefix and text do not fit one request frame
};

// The request of `prefix` and the trimmed `text`. A request longer than a frame's data
// field (219 bytes) is refused as a whole rather than cut, so that a range the operator
// typed is never sent changed.
JournalRequest BuildJournalRequest(const char* prefix, const QByteArray& text);
// The message for a refused over-long request, under the title "Error".
QByteArray RequestTooLongMessage(const JournalRequest& request);

// The message for request text holding a character that Windows-1251 does not have (it
// would be sent as "?"), naming the character and its code; empty when there is none.
QString UnencodableRequestMessage(const QString& text);

// The failure message of a journal request: "Invalid input data" when the printer's
// syntax-error bit is among `errorFlags`, otherwise "Cannot execute report".
QByteArray RequestFailureMessage(std::uint32_t errorFlags);

// One answer to "R," or "N": "F" ends the read, "*" marks a document, anything else is a
// plain line. The line starts at the third character (an answer shorter than that carries
// an empty line).
bool EndsJournalRead(const QByteArray& answer);
bool MarksDocument(const QByteArray& answer);
QByteArray JournalLineOf(const QByteArray& answer);

// "1 document" / "%lu documents" while reading.
QByteArray DocumentCountText(std::uint32_t count);
// "1 document, " / "%lu documents, " before the elapsed time.
QByteArray DocumentPrefix(std::uint32_t count);
// FormatElapsed without its line break, for a status line.
QByteArray ElapsedStatus(const QByteArray& prefix, double seconds);
// The check's status line: "%5.3lf секунди".
QByteArray CheckTimeStatus(double seconds);

// The number at the start of `text` from `from` on, as the standard text-to-integer
// conversions read it: leading blanks skipped, an optional sign, decimal digits up to the
// first other character, 0 when there are none; out-of-range values are held at the limit.
std::int32_t ReadLong(const QByteArray& text, int from = 0);
std::int64_t ReadLongLong(const QByteArray& text, int from = 0);

// The nine lines of the information report for the answer to "I", or no lines when the
// answer is not valid ("P" first, then at least two commas). Numbers missing after the
// second comma count as 0; a journal size of 0 shows "n/a" for both shares.
QList<QByteArray> InfoReportLines(const QByteArray& answer);

// The lines of the check report for kind character `kind` (the first character of the
// request text) and the printer's answer.
QList<QByteArray> CheckReportLines(char kind, const QByteArray& answer);

// The journal text file: lines of a file that ends them with CR LF, a lone LF or a lone
// CR, and the file bytes of lines (each followed by CR LF). A file that holds a CR LF
// ends its lines with CR LF only, as Save writes them: a lone CR or LF in it is a byte of
// its line (from the printer's text), kept as it is. In a file without any CR LF, each
// lone LF or CR ends a line.
QList<QByteArray> SplitJournalFile(const QByteArray& bytes);

// The same split, for a file read in pieces: feed() gives the lines each piece completes,
// finish() the last line when the file does not end with a line break. `crLfOnly` is
// whether the file holds a CR LF anywhere.
class JournalFileSplitter {
public:
    explicit JournalFileSplitter(bool crLfOnly) : crLfOnly_(crLfOnly) {}
    QList<QByteArray> feed(const QByteArray& piece);
    QList<QByteArray> finish();

private:
    bool crLfOnly_;
    QByteArray partial_;      // the line begun and not yet ended
    bool pendingCr_ = false;  // the last piece ended with a CR whose meaning the next decides
};

// The longest journal text file Load takes. A journal of a whole printer's life runs to
// hundreds of megabytes; the view holds several times a file's size in memory.
constexpr qint64 MaxJournalFileBytes = qint64(512) << 20;
QByteArray JoinJournalLines(const QList<QByteArray>& lines);

// The SHA-1 of `bytes` as 40 upper-case hexadecimal digits, fed in blocks of 64 bytes.
// `cancelRequested` is tested after every byte; when it is found set, it is cleared and
// the result is empty.
QByteArray SelectionDigest(const QByteArray& bytes, bool* cancelRequested);
