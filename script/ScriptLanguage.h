#pragma once

// One script line, read the way the interpreter reads it. A script line is bytes in
// Windows-1251; nothing here converts to Unicode.
//
// The interpreter first cuts a line to its effective line (EffectiveLine), classifies it
// by its first character (ClassifyLine) and then calls the parse for its kind. Every
// parse takes the effective line.

#include "toolkit/CNumber.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <array>

namespace script {

// The interpreter's line buffer and data buffer, terminating zero included.
constexpr int LineBufferSize = 512;
constexpr int DataBufferSize = 256;

constexpr int MinCommandNumber = 32;
constexpr int MaxCommandNumber = 255;
constexpr int MaxWaitMs = 600000;
constexpr int MinRepeatCount = 1;
constexpr int MaxRepeatCount = 10000;
constexpr int MaxLabelLength = 15;  // without the ':'
constexpr int MaxIncrements = 5;
constexpr int MaxFieldDigits = 16;

// The meaningful part of a stored script line: the line up to its first byte below 32
// (TAB, CR, LF, ...), looking for one among the first 255 bytes only, and never more than
// LineBufferSize - 1 bytes. A NUL byte ends the line wherever it stands, as it ends the
// text in the line buffer.
QByteArray EffectiveLine(const QByteArray& line);

// Whether EffectiveLine cuts the meaningful text of `line` at the line buffer: measured by
// the same rule, so a line whose first control byte lies beyond the first 255 bytes
// counts with everything up to its end (or its zero byte).
bool EffectiveLineTooLong(const QByteArray& line);
// The length EffectiveLine would give `line` without the line buffer's limit.
int UncutEffectiveLength(const QByteArray& line);

// The first byte of `data` that a request frame cannot carry: 0x01 (start), 0x03 (end)
// and 0x16 (wait byte) would be read as frame bytes, and 0x00 ends the data. -1 when there
// is none.
int FirstFrameByte(const QByteArray& data);

// Line kinds by the first byte of the effective line, in the order they are tested.
enum class LineKind {
    Empty,             // no text at all
    Description,       // '@'
    Message,           // '^'
    Wait,              // '#'
    Clock,             // '$'
    Repeat,            // '*'
    Label,             // ':'
    IncrementCommand,  // '+'
    Command,           // anything else: a command, or a comment when no valid number results
};
LineKind ClassifyLine(const QByteArray& effectiveLine);

// A number read the way C's "%u" and "%d" read one: white space skipped, an optional
// sign, then the decimal digits up to the first non-digit. Without a digit nothing is read.
using ScriptNumber = toolkit::CNumber;
inline ScriptNumber ReadNumber(const QByteArray& text, int from) {
    return toolkit::ReadCNumber(text, from, 10);
}

// The value "%d" stores: the signed value held within the range of int; 0 when nothing
// was read.
inline int NumberToInt(const ScriptNumber& number) {
    return toolkit::CNumberToInt(number);
}

using IncrementSteps = std::array<quint32, MaxIncrements>;

// A command line "Cmd,Data", or a command line with increments "+Inc1+Inc2...;Cmd,Data".
struct CommandLine {
    bool valid = false;          // the command number lies in 32..255; otherwise a comment
    int command = 0;             // the command number when valid, else 0
    bool incrementLine = false;  // a '+' line with a ';'
    IncrementSteps steps{};      // the steps of a '+' line; those not read are 0
    bool hasComma = false;       // the line has a ','
    QByteArray data;             // everything after the first ',', as written (escapes kept)
};
// Steps are read with "+%u+%u+%u+%u+%u". A step written with a '-' counts as 0 (it leaves
// its field alone) and one beyond 32 bits as the largest 32-bit value.
CommandLine ParseCommandLine(const QByteArray& effectiveLine);

// Command data as sent: "\t" becomes TAB and "\n" LF. A backslash before any other
// character stays, and that character is read normally (so "\\t" gives a backslash and
// a TAB); a backslash at the end stays.
QByteArray TranslateEscapes(const QByteArray& data);

// A wait line "#Cnt". The log text is "## Wait %d milliseconds ..." with the count, or
// "## Wait %d seconds ..." with the count divided by 1000 when it is a whole number of seconds.
struct WaitLine {
    int count = 0;       // as written ("%d"), 0 when no number follows the '#'
    int waitMs = 0;      // what to wait: the count held within 0..MaxWaitMs
    QByteArray logText;  // shows the count as written, not as held
};
WaitLine ParseWaitLine(const QByteArray& effectiveLine);
// Whether a log line is the one a wait line logs before it waits.
bool IsWaitLogLine(const QByteArray& logLine);

// The line that takes the place of a clock line: command 61 with the day, month, year,
// hour and minute of `now`, «61,14-12-11 09:05». Seconds are not sent.
QByteArray ClockCommandLine(const QDateTime& now);

// A repeat line "*Cnt,Label", read with "%d,%s".
struct RepeatLine {
    int count = 0;            // 0 when no number follows the '*'
    bool countValid = false;  // count lies in 1..10000; otherwise the line is skipped silently
    QByteArray label;         // the text after the ',' and any spaces, up to the next space
    bool labelValid = false;  // the label has 1..15 bytes; otherwise an invalid repeat command
};
RepeatLine ParseRepeatLine(const QByteArray& effectiveLine);

// Whether a stored script line (not the effective line) closes the repeat block of
// `label`: exactly ':' followed by the label, compared byte for byte.
bool IsLabelLine(const QByteArray& storedLine, const QByteArray& label);

// The text of an operator message line "^Text": the text after the '^' with each "\n"
// turned into a line break (LF).
QByteArray MessageText(const QByteArray& effectiveLine);

// The line after a successful command of an increment line. The data after the first ','
// of `line` is searched for up to five runs of digits, each of at most 16 digits; the byte
// after a run (its first non-digit, or a 17th digit) is passed over. The k-th run gets the
// k-th step when that step is not 0: the run is read as a number, the step added and the
// last n digits of the sum written over the run's n digits, so the run keeps its width and
// a carry past it is lost («99» + 1 gives «00»). 16 digits plus a 32-bit step stay far
// below 2^64, so the sum never wraps.
//
// The runs are searched in the effective part of `line` only, and what follows it is kept:
// passing the stored line keeps text after a TAB, passing the effective line drops it.
// A line without ',' comes back unchanged.
QByteArray ApplyIncrements(const QByteArray& line, const IncrementSteps& steps);

// Colours of the help text, in QRgb layout (0xffRRGGBB).
constexpr quint32 HelpGray = 0xff808080u;
constexpr quint32 HelpBlue = 0xff0000ffu;
constexpr quint32 HelpPurple = 0xff800080u;
constexpr quint32 HelpBlack = 0xff000000u;

struct HelpLine {
    QByteArray text;  // passed to the log as it stands; the log adds the line end
    quint32 colour;   // a QRgb value
};
// The 45 lines of the syntax summary that the Help command writes into the results log.
QVector<HelpLine> HelpText();

}  // namespace script
