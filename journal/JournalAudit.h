#pragma once

// The journal audit, without widgets: for each Z-report of a range, the tool reads the
// Z-report's journal text from the printer, computes its SHA-1 itself over exactly the
// bytes the journal window's SHA-1 hashes for that text (each line followed by CR LF),
// reads the digest the printer stored with the Z-report, and compares the two. The
// printer's own verdict may be asked for and shown beside, but the row's verdict is the
// tool's own comparison.
//
// The same comparison runs offline over a journal text saved earlier, against digests
// read from the printer or given in a file. Results go out as CSV and as HTML.

#include "journal/Sha1.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>

enum class AuditVerdict { Matches, Differs, NoData, ReadFailed };

// "matches", "differs", "no data", "read failed".
QByteArray AuditVerdictText(AuditVerdict verdict);

// The Z-reports to audit: all the printer holds, or first to last.
struct AuditRange {
    bool all = true;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// "all" (or "A"), "Zn" or "Zn-m", letters in either case, numbers of 1 to 9 digits with
// n <= m, at most MaxAuditZReports of them. False with `error` set otherwise.
constexpr std::uint32_t MaxAuditZReports = 100000;
bool ParseAuditRange(const QByteArray& text, AuditRange* range, QByteArray* error);

// One row of the audit.
struct AuditRow {
    std::uint32_t z = 0;
    QByteArray document;     // the Z-report's document number, as the printer sent it
    QByteArray dateTime;     // as the printer sent it
    int lines = 0;           // journal lines read
    std::int64_t bytes = 0;  // bytes hashed: the lines, each with CR LF
    QByteArray storedDigest;
    QByteArray computedDigest;  // 40 upper-case hexadecimal digits; empty when nothing was read
    QByteArray printerVerdict;  // "correct", "not equal", "no data", or empty when not asked
    AuditVerdict verdict = AuditVerdict::NoData;
    QByteArray note;  // why a row could not be read or placed; empty otherwise
};

// A row fails unless its text matched its stored digest: the table shows it in red, the
// reports mark it, and the runner's exit status counts it.
bool AuditRowFailed(const AuditRow& row);

// The row's fields in the order of the saved columns: Z-report, verdict, document, date
// and time, lines, bytes, printer verdict, stored digest, computed digest, note.
QList<QByteArray> AuditRowFields(const AuditRow& row);

// The SHA-1 of a journal text fed one line at a time, each line followed by CR LF: the
// bytes the journal window shows, saves and hashes for those lines. Constant memory.
class JournalTextDigest {
public:
    JournalTextDigest();
    void addLine(const QByteArray& line);
    int lines() const { return lines_; }
    std::int64_t bytes() const { return bytes_; }
    // 40 upper-case hexadecimal digits of the lines added so far (the text stays open).
    QByteArray hex() const;

private:
    Sha1Context context_;
    int lines_ = 0;
    std::int64_t bytes_ = 0;
};

// The stored digest of a Z-report as the answer to "C,Rn" gives it: "P,DOCUMENT,DATE AND
// TIME,DIGEST". False for any other answer (the printer has no such Z-report).
struct StoredDigest {
    QByteArray document;
    QByteArray dateTime;
    QByteArray digest;
};
bool ParseStoredDigest(const QByteArray& answer, StoredDigest* stored);

// The printer's verdict in its answer to "C,Zn", and the journal byte count it gives
// (-1 when it gives none).
struct PrinterCheck {
    QByteArray verdict;  // "correct", "not equal", "no data"
    std::int64_t bytes = -1;
};
PrinterCheck ParsePrinterCheck(const QByteArray& answer);

// Matches or differs: the digests compared as hexadecimal text, case aside.
AuditVerdict CompareDigests(const QByteArray& stored, const QByteArray& computed);

// How many rows had each verdict: what a long audit keeps of its rows.
struct AuditCounts {
    int verdicts[4] = {0, 0, 0, 0};  // by AuditVerdict
    void add(const AuditRow& row) { ++verdicts[int(row.verdict)]; }
    int rows() const { return verdicts[0] + verdicts[1] + verdicts[2] + verdicts[3]; }
    int of(AuditVerdict verdict) const { return verdicts[int(verdict)]; }
};

// "6 matches, 1 differs, 0 no data, 0 read failed".
QByteArray AuditCountsText(const AuditCounts& counts);
QByteArray AuditCountsText(const QList<AuditRow>& rows);

// "12 of 40 Z-reports" and, once one is done and some remain, ", about 1:05 left".
QByteArray AuditProgressText(int done, int total, std::int64_t elapsedNs);

// What a saved audit says about itself above its rows (Windows-1251 text).
struct AuditAbout {
    QByteArray source;   // what was audited against what: "the printer's stored digests"
    QByteArray date;     // when the audit ran: "2026-12-13 03:40:12"
    QByteArray port;     // the device and its stable name; empty when no printer took part
    QByteArray version;  // the tool's: "Tarvik 1.0.0"
    QByteArray range;    // as typed ("all", "Z2-9"); empty for a digests file's Z-reports
};
// "Journal audit: SOURCE", "Date: ...", "Port: ...", "Tool: ...", "Range: ...", and
// "Totals: 8 Z-reports: 7 matches, 1 differs, 0 no data, 0 read failed".
QList<QByteArray> AuditAboutLines(const AuditAbout& about, const QList<AuditRow>& rows);

// The rows as CSV (Windows-1251 bytes, CR LF line ends; the lines of AuditAboutLines as
// comments starting "# ", then a header line; fields with a comma, quote or line break
// quoted). ParseDigestsFile reads it back.
QByteArray AuditCsv(const QList<AuditRow>& rows, const AuditAbout& about);
// The rows as an HTML page (UTF-8): the first line of AuditAboutLines as its title and
// heading, the others above the table; every byte that came from the printer or a file is
// escaped, so none of it can start a tag or a line.
QByteArray AuditHtml(const QList<AuditRow>& rows, const AuditAbout& about);

// What the online audit asks of its window or of the runner.
class AuditListener {
public:
    virtual ~AuditListener() = default;
    // The Z-report numbers are known: `total` of them will be audited.
    virtual void started(int total) = 0;
    virtual void rowDone(const AuditRow& row) = 0;
    // After each exchange: the audit stops before the next one, keeping the rows done and
    // dropping the Z-report under way.
    virtual bool cancelRequested() = 0;
};

enum class AuditEnd {
    Completed,
    Cancelled,
    CheckFailed,  // the readiness check failed: nothing was audited
    RangeFailed,  // "all" was asked for and the journal information gave no Z-report to audit
    LinkFailed,   // an exchange brought no answer of its own: the audit stopped after that row
};

struct AuditSettings {
    AuditRange range;
    bool askPrinterVerdict = false;  // also send "C,Zn" and show the printer's verdict
};

// The audit, through ExecFpCommand: the readiness check, "I" for the range "all", then per
// Z-report "C,Rn", "R,Zn" with "N" up to "F", and "C,Zn" when asked for. An "I" answer
// that names no Z-report, or a first after the last, or fields that are no numbers, gives
// nothing to audit: RangeFailed. `why`, when given, gets the reason of any end but
// Completed and Cancelled ("the journal information \"P,...\" names no Z-report", "a
// garbled answer from the printer (a wrong checksum)").
AuditEnd RunJournalAudit(const AuditSettings& settings, AuditListener& listener,
                         QByteArray* why = nullptr);

// Digests to audit a saved text against, in Z-report order.
struct ReferenceDigest {
    std::uint32_t z = 0;
    QByteArray document;
    QByteArray dateTime;
    QByteArray digest;        // empty: the printer has no such Z-report
    std::int64_t bytes = -1;  // the length of the Z-report's journal text; -1 unknown
};

// Reads the stored digests of a range from the printer ("C,Rn", and "C,Zn" for the byte
// counts that place each Z-report's text in a saved journal text).
AuditEnd ReadReferenceDigests(const AuditRange& range, AuditListener& listener,
                              QList<ReferenceDigest>* digests, QByteArray* why = nullptr);

// A digests file: one Z-report per line, "Zn" or n, its 40-digit digest and, optionally,
// the byte count of its journal text, separated by commas, semicolons or blanks; blank
// lines and lines starting with '#' are skipped. The audit's own CSV is read too (its
// header line names the columns). False with `error` naming the line otherwise.
bool ParseDigestsFile(const QByteArray& bytes, QList<ReferenceDigest>* digests, QByteArray* error);

// Progress of the offline audit: `done` of `total` Z-reports placed. Called often enough
// for a Cancel to be seen at once; false stops the audit.
using AuditProgress = std::function<bool(int done, int total)>;

// The offline audit of a saved journal text (its lines, as the journal file holds them)
// against `digests`. The Z-reports' texts are taken in order, each found as the shortest
// run of lines whose digest is the stored one: the first one anywhere in the text (a text
// saved whole may begin before the range of the digests), each further one right after
// the one before. A text not found "differs" (or is "no data" when nothing is left): it
// runs up to where the next text is found or, when none is, up to its byte count. A text
// not found right after another not found cannot be placed: "no data". The time grows
// with the text times the Z-reports at most. When `progress` stops it, the rows so far
// are given and `cancelled` is set.
QList<AuditRow> AuditJournalText(const QList<QByteArray>& lines,
                                 const QList<ReferenceDigest>& digests,
                                 const AuditProgress& progress = {}, bool* cancelled = nullptr);
