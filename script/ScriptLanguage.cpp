/*
 * Reads the script's line syntax: a stored line is cut to its effective line, classified by its
 * first byte, and then parsed into the command, wait or repeat structure the interpreter acts on.
 * Steps and command numbers are taken through ReadNumber and narrowed here. ApplyIncrements works
 * the other way, writing incremented digit fields back into the stored line. ClockCommandLine
 * builds the command 61 line that the clock line sends, and HelpText holds the syntax summary as
 * coloured lines.
 */
#include "script/ScriptLanguage.h"

#include <algorithm>
#include <cstdint>

namespace script {

namespace {

// Control bytes are looked for among the first 255 bytes of a line only.
constexpr int ControlScanLimit = 255;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The white space of C's isspace in the "C" locale.
bool IsSpace(char c) {
    // Covers TAB, LF, VT, FF and CR as well as the blank.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads "%u" at `pos`; on success `pos` moves past the digits. A negative number, which
// C would turn into a huge unsigned value, reads as 0; a value beyond 32 bits is held at
// the largest 32-bit value.
bool ReadStep(const QByteArray& text, int& pos, quint32& step) {
    const ScriptNumber n = ReadNumber(text, pos);
    if (!n.found) {
        return false;
    }
    pos = n.end;
    // A negative step reads as 0, which leaves its field unchanged in ApplyIncrements; 5000000000
    // reads as 4294967295.
    if (n.negative) {
        step = 0;
    } else {
        step = static_cast<quint32>(std::min<quint64>(n.magnitude, UINT32_MAX));
    }
    return true;
}

// Command number by "%u" at `from`, 0 when there is none or it lies outside 32..255.
int ReadCommandNumber(const QByteArray& text, int from) {
    const ScriptNumber n = ReadNumber(text, from);
    // A result of 0 is what leaves ParseCommandLine's line invalid, so an out-of-range number
    // makes the interpreter log the line as a comment.
    if (!n.found || n.negative || n.magnitude < MinCommandNumber ||
        n.magnitude > MaxCommandNumber) {
        return 0;
    }
    return static_cast<int>(n.magnitude);
}

}  // namespace

QByteArray EffectiveLine(const QByteArray& line) {
    // Three cuts in turn: the line buffer's length, the first zero byte, then the first byte below
    // 32 among the first 255 bytes; "91,AB\tnote" gives "91,AB", so text after a TAB is never
    // sent.
    int length = static_cast<int>(std::min<qsizetype>(line.size(), LineBufferSize - 1));
    const int nul = static_cast<int>(line.indexOf('\0'));
    if (nul >= 0 && nul < length) {
        length = nul;
    }
    const int scan = std::min(length, ControlScanLimit);
    for (int i = 0; i < scan; ++i) {
        if (static_cast<unsigned char>(line[i]) < 32) {
            length = i;
            break;
        }
    }
    return line.left(length);
}

// The same cuts without the buffer limit, so a refusal can tell how long the line really was.
int UncutEffectiveLength(const QByteArray& line) {
    int length = static_cast<int>(line.size());
    const int nul = static_cast<int>(line.indexOf('\0'));
    if (nul >= 0) {
        length = nul;
    }
    const int scan = std::min(length, ControlScanLimit);
    for (int i = 0; i < scan; ++i) {
        if (static_cast<unsigned char>(line[i]) < 32) {
            return i;
        }
    }
    return length;
}

bool EffectiveLineTooLong(const QByteArray& line) {
    return UncutEffectiveLength(line) > LineBufferSize - 1;
}

int FirstFrameByte(const QByteArray& data) {
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        // The first such byte in data order is returned, so the refusal names that one.
        if (byte == 0x00 || byte == 0x01 || byte == 0x03 || byte == 0x16) {
            return byte;
        }
    }
    return -1;
}

LineKind ClassifyLine(const QByteArray& effectiveLine) {
    if (effectiveLine.isEmpty()) {
        return LineKind::Empty;
    }
    // Only the first byte decides; every other first byte makes a Command, and whether it starts a
    // valid number is left to ParseCommandLine.
    switch (effectiveLine[0]) {
        case '@':
            return LineKind::Description;
        case '^':
            return LineKind::Message;
        case '#':
            return LineKind::Wait;
        case '$':
            return LineKind::Clock;
        case '*':
            return LineKind::Repeat;
        case ':':
            return LineKind::Label;
        case '+':
            return LineKind::IncrementCommand;
        default:
            return LineKind::Command;
    }
}

CommandLine ParseCommandLine(const QByteArray& effectiveLine) {
    CommandLine line;
    if (effectiveLine.startsWith('+')) {
        // "+%u+%u+%u+%u+%u": each step is a '+' directly followed by a number.
        int pos = 0;
        // Steps are read while each starts with '+' directly followed by a number, at most
        // MaxIncrements of them; "+1+0;91,QX000100" gives steps 1 and 0 and stops at the ';'.
        for (int k = 0; k < MaxIncrements; ++k) {
            if (pos >= effectiveLine.size() || effectiveLine[pos] != '+') {
                break;
            }
            ++pos;
            if (!ReadStep(effectiveLine, pos, line.steps[k])) {
                break;
            }
        }
        // The ';' is looked for anywhere in the line; only with one is the line marked an
        // increment line and its command number read.
        const int semicolon = static_cast<int>(effectiveLine.indexOf(';'));
        if (semicolon >= 0) {
            line.incrementLine = true;
            line.command = ReadCommandNumber(effectiveLine, semicolon + 1);
        }
    } else {
        line.command = ReadCommandNumber(effectiveLine, 0);
    }
    line.valid = line.command != 0;

    // The data is everything after the first ',' of the whole line, for both kinds of line; only a
    // ',' sets hasComma, which the interpreter requires before it increments.
    const int comma = static_cast<int>(effectiveLine.indexOf(','));
    if (comma >= 0) {
        line.hasComma = true;
        line.data = effectiveLine.mid(comma + 1);
    }
    return line;
}

QByteArray TranslateEscapes(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Only \t and \n are translated; any other backslash, and one at the very end, stays as
        // written.
        if (data[i] == '\\' && i + 1 < data.size()) {
            if (data[i + 1] == 't') {
                out.append('\t');
                ++i;
                continue;
            }
            if (data[i + 1] == 'n') {
                out.append('\n');
                ++i;
                continue;
            }
        }
        out.append(data[i]);
    }
    return out;
}

WaitLine ParseWaitLine(const QByteArray& effectiveLine) {
    WaitLine wait;
    // The count is read right after '#'. The wait is clamped, but the log shows the count as
    // written: "#1500" logs 1500 milliseconds, "#2000" logs 2 seconds, and "#0" logs 0 seconds and
    // waits nothing.
    wait.count = NumberToInt(ReadNumber(effectiveLine, 1));
    wait.waitMs = std::clamp(wait.count, 0, MaxWaitMs);
    if (wait.count % 1000 != 0) {
        wait.logText = "## Wait " + QByteArray::number(wait.count) + " milliseconds ...";
    } else {
        wait.logText = "## Wait " + QByteArray::number(wait.count / 1000) + " seconds ...";
    }
    return wait;
}

bool IsWaitLogLine(const QByteArray& logLine) {
    return logLine.startsWith("## Wait ");
}

QByteArray ClockCommandLine(const QDateTime& now) {
    const QDate date = now.date();
    const QTime time = now.time();
    auto two = [](int value) { return QByteArray::number(value).rightJustified(2, '0'); };
    // C++'s % keeps the sign, so adding 100 and taking % again keeps the two-digit year within
    // 0..99 for any year; the line reads "61,DD-MM-YY HH:MM".
    const int year = ((date.year() % 100) + 100) % 100;
    return "61," + two(date.day()) + '-' + two(date.month()) + '-' + two(year) + ' ' +
           two(time.hour()) + ':' + two(time.minute());
}

RepeatLine ParseRepeatLine(const QByteArray& effectiveLine) {
    RepeatLine repeat;
    const ScriptNumber count = ReadNumber(effectiveLine, 1);
    repeat.count = NumberToInt(count);
    // The count is judged on its own; the label is still read when the count is out of range.
    repeat.countValid = repeat.count >= MinRepeatCount && repeat.count <= MaxRepeatCount;
    // The ',' must follow the digits directly; "%s" then skips white space and takes the
    // run of bytes up to the next white space.
    if (!count.found || count.end >= effectiveLine.size() || effectiveLine[count.end] != ',') {
        return repeat;
    }
    int pos = count.end + 1;
    while (pos < effectiveLine.size() && IsSpace(effectiveLine[pos])) {
        ++pos;
    }
    int end = pos;
    while (end < effectiveLine.size() && !IsSpace(effectiveLine[end])) {
        ++end;
    }
    repeat.label = effectiveLine.mid(pos, end - pos);
    repeat.labelValid = !repeat.label.isEmpty() && repeat.label.size() <= MaxLabelLength;
    return repeat;
}

bool IsLabelLine(const QByteArray& storedLine, const QByteArray& label) {
    // The whole stored line must be ':' followed by the label, so ":A " with a trailing blank does
    // not match "A".
    return storedLine.size() == label.size() + 1 && storedLine.startsWith(':') &&
           storedLine.endsWith(label);
}

QByteArray MessageText(const QByteArray& effectiveLine) {
    const QByteArray text = effectiveLine.mid(1);
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only \n becomes a line break here; \t stays as two characters, unlike TranslateEscapes.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.append('\n');
            ++i;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

QByteArray ApplyIncrements(const QByteArray& line, const IncrementSteps& steps) {
    // The fields are found in the effective line but replaced in the stored line at the same
    // offsets, which works because the effective line is a prefix of it; text after a TAB thus
    // stays.
    const QByteArray effective = EffectiveLine(line);
    const int comma = static_cast<int>(effective.indexOf(','));
    if (comma < 0) {
        return line;
    }
    QByteArray result = line;
    const int size = static_cast<int>(effective.size());
    int pos = comma + 1;
    // k counts digit fields, and the k-th field takes steps[k]; bytes that are not digits are
    // passed over, and at most MaxIncrements fields are touched. For "+1;91,QX000100" the field
    // "000100" takes step 1.
    for (int k = 0; k < MaxIncrements && pos < size;) {
        if (!IsDigit(effective[pos])) {
            ++pos;
            continue;
        }
        const int start = pos;
        quint64 value = 0;
        while (pos < size && pos - start < MaxFieldDigits && IsDigit(effective[pos])) {
            value = value * 10 + static_cast<unsigned>(effective[pos] - '0');
            ++pos;
        }
        const int width = pos - start;
        ++pos;  // the byte after the field is passed over unexamined
        // A step of 0 leaves the field as it is but still uses up its place, so the next field
        // takes the next step.
        if (steps[k] != 0) {
            // value < 10^16 and step < 2^32: the sum stays far below 2^64.
            const QByteArray digits =
                QByteArray::number(value + steps[k]).rightJustified(width, '0').right(width);
            result.replace(start, width, digits);
        }
        ++k;
    }
    return result;
}

// Each entry pairs a text with the colour it is shown in; an empty text gives a blank line.
QVector<HelpLine> HelpText() {
    return {
        {"  SCRIPT SYNTAX:\r\n", HelpGray},
        {"@Text", HelpBlue},
        {"  Text - Script description (for which printer and what it does).", HelpGray},
        {"  If line starts with '@' symbol, then text after it is displayed on", HelpGray},
        {"lower pat of the program window", HelpGray},
        {"", HelpGray},
        {"Cmd,Data", HelpBlue},
        {"  Cmd  - Command number (an integer from 32 to 148).", HelpGray},
        {"  Data - Command data (if no data, separator ',' is not needed).", HelpGray},
        {"", HelpGray},
        {"$", HelpBlue},
        {"  If line starts with '$' symbol, printer clock is adjusted using PC time.", HelpGray},
        {"", HelpGray},
        {"#Cnt", HelpBlue},
        {"  Cnt  - Milliseconds count (an integer from 1 to 600000).", HelpGray},
        {"  If line starts with '#' symbol, then the program waits the specified time.", HelpGray},
        {"", HelpGray},
        {"*Cnt,Label", HelpBlue},
        {"  Cnt  - Repeat count (an integer from 1 to 10000).", HelpGray},
        {"  Label - The lines until this mark are repeated (text up to 16 symbols).", HelpGray},
        {"  If line starts with '*' symbol, then a part of the script is repeated <Cnt> times,",
         HelpGray},
        {"Starting with next line. The label (with symbol ':' before it) must be", HelpGray},
        {"after this command! Multiple and nested cycles allowed.", HelpGray},
        {"", HelpGray},
        {":Label", HelpBlue},
        {"  Label - The label, which ends the repeat cycle (text up to 16 symbols).", HelpGray},
        {"  This label is part of a '*' command, positioned above in the script.", HelpGray},
        {"", HelpGray},
        {"^Text", HelpBlue},
        {"  If line starts with '^' symbol, then the text after it is displayed as a message box",
         HelpGray},
        {"and waits operators confirm.", HelpGray},
        {"", HelpGray},
        {"+Inc1+Inc2+Inc3...;Cmd,Data", HelpBlue},
        {"  If line starts with '+' symbol, then it is possible to increment numeric parts of "
         "Data",
         HelpGray},
        {"field using an integer step after successfull command execution. The fields", HelpGray},
        {"Inc1, Inc2 ... (up to 5) are positive integers. The program searches Data for "
         "contnuous",
         HelpGray},
        {"fields of digits and adds the corresponding increment for them. Can be used", HelpGray},
        {"for example to increase serial number automatically.", HelpGray},
        {"  Example: +1;91,QX000100", HelpPurple},
        {"will increment ewery time the serial number with 1.", HelpGray},
        {"If some numeric field hasn't to be incremented, the corresponding Inc field must be 0.",
         HelpGray},
        {"", HelpGray},
        {"  If the syntax does not match the descriptions above, it will be printed in program",
         HelpGray},
        {"window with '!!' in the beginning (Comment).", HelpGray},
        {"", HelpBlack},
    };
}

}  // namespace script
