/*
 * Turns Windows-1251 log lines into UTF-8 in which no byte can break a line or drive a terminal,
 * and wraps them in ANSI colour sequences when colour is wanted.
 */
#include "runner/ConsoleText.h"

#include "toolkit/Cp1251.h"

namespace runner {

namespace {

QByteArray AnsiColour(LogColour colour) {
    switch (colour) {
        case LogBlack:
            return {};
        case LogBlue:
            return "\x1b[34m";
        case LogGreen:
            return "\x1b[32m";
        case LogRed:
            return "\x1b[31m";
        case LogGray:
            return "\x1b[90m";
        case LogPurple:
            return "\x1b[35m";
        // Any other value is read as 0xRRGGBB and sent as a 24-bit colour: 0x336699 gives
        // ESC[38;2;51;102;153m.
        default:
            return "\x1b[38;2;" + QByteArray::number((colour >> 16) & 0xFF) + ';' +
                   QByteArray::number((colour >> 8) & 0xFF) + ';' +
                   QByteArray::number(colour & 0xFF) + 'm';
    }
}

}  // namespace

QByteArray SafeUtf8(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Escapes the C0 controls except TAB, plus DEL and the C1 range: CR (0x0D) becomes the
        // four characters \x0D.
        if ((u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F)) {
            out += QStringLiteral("\\x") +
                   QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

QByteArray SafeText(const QByteArray& cp1251Line) {
    return SafeUtf8(FromCp1251(cp1251Line));
}

LogText::LogText(const QByteArray& cp1251Line)
    : text(FromCp1251(cp1251Line)), safeUtf8(SafeUtf8(text)) {}

QByteArray ConsoleLine(const LogText& line, LogColour colour, bool useColour) {
    const QByteArray& text = line.safeUtf8;
    const QByteArray start = useColour ? AnsiColour(colour) : QByteArray();
    // A blank line, or one with black or no colour, gets no colour sequence and no reset.
    if (start.isEmpty() || text.isEmpty()) {
        return text + '\n';
    }
    return start + text + "\x1b[0m\n";
}

}  // namespace runner
