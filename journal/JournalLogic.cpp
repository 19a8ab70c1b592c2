/*
 * Turns journal requests, printer answers and saved journal files into the bytes and report lines
 * used around them. Requests are a prefix plus the text with its outer blanks and control bytes
 * trimmed, flagged when empty or over MaxRequestData. Answers are read by position: a leading
 * status byte, then comma-separated fields read as saturating integers and laid out as fixed-width
 * report lines. A saved file is split into lines, fed in pieces through JournalFileSplitter and
 * ended with finish(); JoinJournalLines puts them back with CR LF. SelectionDigest gives the SHA-1
 * of a selection as hexadecimal and stops early when its flag is set.
 */
#include "journal/JournalLogic.h"

#include "journal/Sha1.h"
#include "link/LinkState.h"
#include "state/LogOutput.h"
#include "toolkit/Cp1251.h"

#include <QString>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

const char ReadPrefix[] = "R,";
const char NextLineRequest[] = "N";
const char PrintSmallPrefix[] = "P,<";
const char PrintLargePrefix[] = "P,>";
const char InfoRequest[] = "I";
const char CheckPrefix[] = "C,";

namespace {

// The printer's "Syntax error" status bit in ErrorFlags.
constexpr std::uint32_t SyntaxErrorFlag = 0x00000001u;

// Measures first with a null buffer and then writes; the va_copy is needed because the first
// vsnprintf uses up `args`. A negative size from an encoding error gives an empty array.
QByteArray Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    QByteArray text(size > 0 ? size : 0, '\0');
    if (size > 0) {
        // size + 1 lets vsnprintf write its closing NUL into QByteArray's terminator slot:
        // Format("%d", 42) measures 2, allocates 2 and writes "42" plus NUL.
        std::vsnprintf(text.data(), size + 1, format, again);
    }
    va_end(again);
    return text;
}

bool IsBlank(char c) {
    // Space and the bytes 9 through 13 (tab, LF, VT, FF, CR).
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads blanks, a sign and digits from `at`; the magnitude is held at `limit`.
// False when there are no digits.
bool ReadSigned(const QByteArray& text, int* at, bool* negative, std::uint64_t limit,
                std::uint64_t* magnitude) {
    int i = *at;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    *negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        *negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !IsDigit(text[i])) {
        return false;
    }
    std::uint64_t value = 0;
    while (i < text.size() && IsDigit(text[i])) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // The test is value * 10 + digit > limit, rearranged so it cannot overflow. With limit
        // 2147483648, value 214748364 and digit 9 give (2147483648 - 9) / 10 = 214748363, so the
        // value is held at limit; later digits are still consumed and keep it there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
        ++i;
    }
    *at = i;
    *magnitude = value;
    return true;
}

template <typename Int>
Int ReadInteger(const QByteArray& text, int from) {
    // An out-of-range start, like text without digits, reads as 0, so "0" and no number cannot be
    // told apart.
    if (from < 0 || from >= text.size()) {
        return 0;
    }
    int at = from;
    bool negative = false;
    std::uint64_t magnitude = 0;
    // One past the largest value, so "-2147483648" gives magnitude == limit and becomes min, while
    // "2147483648" is held at max.
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<Int>::max()) + 1;
    if (!ReadSigned(text, &at, &negative, limit, &magnitude)) {
        return 0;
    }
    if (negative) {
        // magnitude is below limit here, at most 2^63 - 1, so it fits in int64 before the
        // negation.
        return magnitude == limit ? std::numeric_limits<Int>::min()
                                  : static_cast<Int>(-static_cast<std::int64_t>(magnitude));
    }
    return magnitude >= limit ? std::numeric_limits<Int>::max() : static_cast<Int>(magnitude);
}

// One "%u" of a scan: blanks, an optional sign, digits; a negative number wraps around as
// an unsigned conversion does and a number beyond 32 bits is held at the largest value.
bool ScanUnsigned(const QByteArray& text, int* at, std::uint32_t* value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    // A bound of 2^32 lets any magnitude beyond 32 bits show as greater than limit, whatever its
    // sign. "-1" gives 0xFFFFFFFF, while "-4294967296" is held at 0xFFFFFFFF like any too-large
    // number.
    const std::uint64_t beyond = limit + 1;
    if (!ReadSigned(text, at, &negative, beyond, &magnitude)) {
        return false;
    }
    if (magnitude > limit) {
        *value = static_cast<std::uint32_t>(limit);
    } else {
        *value = negative ? static_cast<std::uint32_t>(0u - std::uint32_t(magnitude))
                          : std::uint32_t(magnitude);
    }
    return true;
}

}  // namespace

QByteArray TrimRequestText(const QByteArray& text) {
    int begin = 0;
    int end = text.size();
    // The unsigned cast keeps bytes 0x80 and above, such as Windows-1251 letters, from reading as
    // negative and being trimmed.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
        --end;
    }
    return text.mid(begin, end - begin);
}

JournalRequest BuildJournalRequest(const char* prefix, const QByteArray& text) {
    JournalRequest request;
    request.text = TrimRequestText(text);
    request.data = QByteArray(prefix) + request.text;
    request.empty = request.text.isEmpty();
    // The prefix counts too: with the three-byte "P,<" the text may be at most MaxRequestData - 3
    // bytes.
    request.tooLong = request.data.size() > MaxRequestData;
    return request;
}

QByteArray RequestTooLongMessage(const JournalRequest& request) {
    return Format("Request too long: %d characters to send, at most %d fit in one command.",
                  int(request.data.size()), MaxRequestData);
}

QString UnencodableRequestMessage(const QString& text) {
    const Unencodable bad = FirstUnencodable(text);
    // An empty QString means every character has a Windows-1251 code.
    if (bad.position < 0) {
        return QString();
    }
    return QStringLiteral(
               "The request holds the character \"%1\" (%2), which has no Windows-1251 "
               "code and cannot be sent. Nothing was sent.")
        .arg(bad.character, CodePointText(bad.character));
}

QByteArray RequestFailureMessage(std::uint32_t errorFlags) {
    // Only bit 0 is looked at; any other flags, or none, give "Cannot execute report".
    return (errorFlags & SyntaxErrorFlag) ? QByteArray("Invalid input data")
                                          : QByteArray("Cannot execute report");
}

bool EndsJournalRead(const QByteArray& answer) {
    return answer.startsWith('F');
}

bool MarksDocument(const QByteArray& answer) {
    return answer.startsWith('*');
}

QByteArray JournalLineOf(const QByteArray& answer) {
    // Drops the answer's first two bytes; a shorter answer gives an empty line.
    return answer.mid(2);
}

QByteArray DocumentCountText(std::uint32_t count) {
    // Only exactly 1 is singular: 0 gives "0 documents".
    return Format(count == 1 ? "%lu document" : "%lu documents", static_cast<unsigned long>(count));
}

QByteArray DocumentPrefix(std::uint32_t count) {
    return DocumentCountText(count) + ", ";
}

QByteArray ElapsedStatus(const QByteArray& prefix, double seconds) {
    QByteArray text = FormatElapsed(prefix, seconds);
    // Every trailing CR and LF is removed, so the status stays one line.
    while (text.endsWith('\n') || text.endsWith('\r')) {
        text.chop(1);
    }
    return text;
}

QByteArray CheckTimeStatus(double seconds) {
    return Format("%5.3f ", seconds) + ToCp1251(QStringLiteral("секунди"));
}

std::int32_t ReadLong(const QByteArray& text, int from) {
    return ReadInteger<std::int32_t>(text, from);
}

std::int64_t ReadLongLong(const QByteArray& text, int from) {
    return ReadInteger<std::int64_t>(text, from);
}

// Expects "P,size,used,firstZ,lastZ,firstDocument,lastDocument"; without the first two commas
// there are no lines, and numbers past a missing field print as 0.
QList<QByteArray> InfoReportLines(const QByteArray& answer) {
    if (!answer.startsWith('P') || answer.size() < 2) {
        return {};
    }
    const std::int64_t size = ReadLongLong(answer, 2);
    const int firstComma = answer.indexOf(',', 2);
    if (firstComma < 0) {
        return {};
    }
    const std::int64_t used = ReadLongLong(answer, firstComma + 1);
    const int secondComma = answer.indexOf(',', firstComma + 1);
    if (secondComma < 0) {
        return {};
    }
    // The four numbers after the second comma, "%u,%u,%lu,%lu"; the scan stops at the
    // first field that is missing, and what it did not reach stays 0.
    std::uint32_t numbers[4] = {0, 0, 0, 0};
    int at = secondComma + 1;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (at >= answer.size() || answer[at] != ',') {
                break;
            }
            ++at;
        }
        if (!ScanUnsigned(answer, &at, &numbers[k])) {
            break;
        }
    }
    const std::uint32_t firstZ = numbers[0];
    const std::uint32_t lastZ = numbers[1];
    const std::uint32_t firstDocument = numbers[2];
    const std::uint32_t lastDocument = numbers[3];
    // The difference is taken in unsigned arithmetic, so used greater than size wraps instead of
    // overflowing signed.
    const std::int64_t free = static_cast<std::int64_t>(std::uint64_t(size) - std::uint64_t(used));
    // Inclusive count, modulo 2^32: documents 5 through 9 give 5, and first 1 with last 0 gives 0.
    const std::uint32_t documents = lastDocument - firstDocument + 1u;

    QByteArray usedShare = "(n/a)";
    QByteArray freeShare = "(n/a)";
    // A size of 0 keeps both shares at "(n/a)" instead of dividing by zero.
    if (size != 0) {
        const double freePercent = double(free) / double(size) * 100;
        // The used share is 100 minus the free share: size 1000 with used 250 gives 75.000% free
        // and 25.000% used.
        usedShare = Format("(%5.3f%%)", 100 - freePercent);
        freeShare = Format("(%5.3f%%)", freePercent);
    }
    using ull = unsigned long long;
    return {
        Format("Journal size:   %11llu bytes", ull(size)),
        Format("Used:           %11llu bytes ", ull(used)) + usedShare,
        Format("Free:           %11llu bytes ", ull(free)) + freeShare,
        QByteArray(),
        Format("First Z-report:    %8u", firstZ),
        Format("Last Z-report:     %8u", lastZ),
        Format("First document:    %8u", firstDocument),
        Format("Last document:     %8u", lastDocument),
        Format("Documents:         %8u", documents),
    };
}

QList<QByteArray> CheckReportLines(char kind, const QByteArray& answer) {
    QList<QByteArray> lines;
    const char verdict = answer.isEmpty() ? '\0' : answer[0];
    // Reads a saturating int32 and shows it as uint32, so "-1" prints as 4294967295.
    auto number = [&](int from) {
        return static_cast<unsigned long>(std::uint32_t(ReadLong(answer, from)));
    };
    auto countLine = [&](int from) {
        return Format("Z-report journal document count:   %10lu", number(from));
    };
    auto bytesLine = [&](int from) {
        return Format("Z-report journal byte count:       %10lu", number(from));
    };
    // 'R' wants "P,document,date and time,SHA-1"; 'X' shows the answer as it is; 'Z' has three
    // cases; any other kind gives no lines. A missing comma ends the list with the lines found so
    // far.
    switch (kind) {
        case 'R': {
            if (verdict != 'P') {
                break;
            }
            lines << Format("Z-report document number: %lu", number(2));
            const int first = answer.indexOf(',', 2);
            if (first < 0) {
                break;
            }
            const int second = answer.indexOf(',', first + 1);
            if (second < 0) {
                break;
            }
            lines << "Z-report data and time: " + answer.mid(first + 1, second - first - 1);
            lines << "Z-report SHA-1: " + answer.mid(second + 1);
            break;
        }
        case 'X':
            lines << answer;
            break;
        case 'Z': {
            if (verdict == 'P') {
                lines << "Journal SHA-1 correct" << QByteArray() << countLine(2);
                const int first = answer.indexOf(',', 2);
                if (first < 0) {
                    break;
                }
                lines << bytesLine(first + 1);
                const int second = answer.indexOf(',', first + 1);
                if (second < 0) {
                    break;
                }
                lines << "SHA-1: " + answer.mid(second + 1);
            } else if (answer.size() == 1) {
                lines << "No data for this Z-report";
            } else {
                lines << "Journal and calculated SHA-1 not equal!" << QByteArray() << countLine(2);
                const int first = answer.indexOf(',', 2);
                if (first < 0) {
                    break;
                }
                lines << bytesLine(first + 1);
                const int second = answer.indexOf(',', first + 1);
                if (second < 0) {
                    break;
                }
                const int third = answer.indexOf(',', second + 1);
                if (third < 0) {
                    break;
                }
                lines << "SHA-1 (Journal):    " + answer.mid(second + 1, third - second - 1);
                lines << "SHA-1 (Calculated): " + answer.mid(third + 1);
            }
            break;
        }
        default:
            break;
    }
    return lines;
}

QList<QByteArray> SplitJournalFile(const QByteArray& bytes) {
    // The mode is chosen once from the whole file. With any CR LF in it, only CR LF ends a line
    // and a lone CR or LF stays in the line; without one, every CR or LF ends a line.
    JournalFileSplitter splitter(bytes.contains("\r\n"));
    QList<QByteArray> lines = splitter.feed(bytes);
    lines += splitter.finish();
    return lines;
}

QList<QByteArray> JournalFileSplitter::feed(const QByteArray& piece) {
    QList<QByteArray> lines;
    if (piece.isEmpty()) {
        return lines;
    }
    qsizetype start = 0;
    const qsizetype size = piece.size();
    // A CR left at the end of the last piece is settled by this piece's first byte.
    if (pendingCr_) {
        pendingCr_ = false;
        if (size > 0 && piece[0] == '\n') {
            lines << partial_;  // CR LF across the two pieces
            partial_.clear();
            start = 1;
        } else if (crLfOnly_) {
            partial_ += '\r';  // a lone CR: a byte of the line
        } else {
            lines << partial_;  // a lone CR ends the line
            partial_.clear();
        }
    }
    for (qsizetype i = start; i < size; ++i) {
        const char c = piece[i];
        if (c != '\r' && c != '\n') {
            continue;
        }
        if (c == '\r' && i + 1 == size) {
            // What this CR is, the next piece tells.
            partial_ += piece.mid(start, i - start);
            pendingCr_ = true;
            return lines;
        }
        // i + 1 < size here, because a CR in the last byte returned above.
        const bool crLf = c == '\r' && piece[i + 1] == '\n';
        if (crLfOnly_ && !crLf) {
            continue;
        }
        lines << partial_ + piece.mid(start, i - start);
        partial_.clear();
        // Skips the LF of a pair: "a\r\nb" gives "a", and "b" waits in partial_ for a line end or
        // finish().
        i += crLf ? 1 : 0;
        start = i + 1;
    }
    // The bytes after the last line end are kept for the next piece.
    partial_ += piece.mid(start);
    return lines;
}

QList<QByteArray> JournalFileSplitter::finish() {
    QList<QByteArray> lines;
    if (pendingCr_) {
        pendingCr_ = false;
        if (crLfOnly_) {
            partial_ += '\r';
        } else {
            lines << partial_;
            partial_.clear();
        }
    }
    // After a final line end partial_ is empty, so no empty last line is added; joining the lines
    // of a CR LF file that ends in CR LF gives back its bytes.
    if (!partial_.isEmpty()) {
        lines << partial_;
        partial_.clear();
    }
    return lines;
}

QByteArray JoinJournalLines(const QList<QByteArray>& lines) {
    // The exact size is reserved: each line plus two bytes for CR LF.
    qsizetype total = 0;
    for (const QByteArray& line : lines) {
        total += line.size() + 2;
    }
    QByteArray bytes;
    bytes.reserve(total);
    for (const QByteArray& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

QByteArray SelectionDigest(const QByteArray& bytes, bool* cancelRequested) {
    // Nothing can set the flag while the digest runs (it handles no events), so testing it
    // before each block of 64 bytes finds it exactly where a test after every byte would:
    // at the first byte.
    Sha1Context context;
    Sha1Init(&context);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype size = bytes.size();
    // With no bytes the loop never runs, so the flag is not tested and the digest of empty input
    // is returned.
    for (qsizetype at = 0; at < size; at += 64) {
        // On cancel the flag is cleared and an empty array comes back, so the next call starts
        // uncancelled.
        if (*cancelRequested) {
            *cancelRequested = false;
            return {};
        }
        Sha1Update(&context, data + at,
                   static_cast<std::uint32_t>(std::min<qsizetype>(64, size - at)));
    }
    std::uint8_t digest[Sha1DigestSize];
    Sha1Final(&context, digest);
    QByteArray hex;
    for (const std::uint8_t byte : digest) {
        // Each byte becomes two uppercase hexadecimal digits, so the 20-byte SHA-1 gives 40
        // characters.
        hex += Format("%02X", byte);
    }
    return hex;
}
