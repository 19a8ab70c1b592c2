/*
 * Turns a run's error flags into text: an eight-digit hexadecimal form, and a list of words that
 * names the link's exchange flags first and then the status bits from the table, with the
 * hexadecimal value after them.
 */
#include "runner/Verdict.h"

#include "link/LinkState.h"
#include "link/StatusBits.h"

namespace runner {

QString FlagsHex(std::uint32_t flags) {
    return QStringLiteral("0x") +
           QString::number(flags, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString FlagsInWords(std::uint32_t flags) {
    QStringList words;
    const struct {
        std::uint32_t flag;
        const char* text;
    } exchange[] = {{ErrPortNotOpen, "port not open"},
                    {ErrNoResponse, "no printer response"},
                    {ErrProtocol, "garbled answer"}};
    std::uint32_t named = 0;
    for (const auto& e : exchange) {
        if (flags & e.flag) {
            words << QString::fromUtf8(e.text);
            named |= e.flag;
        }
    }
    // Through `named`, a bit already named by an exchange word or by an earlier table entry with
    // the same flag is not named again. An entry without a caption is named by its byte and bit
    // instead.
    for (int k = 0; k < StatusBitCount; ++k) {
        const StatusBit& b = StatusBitTable[k];
        if (b.flag != 0 && (flags & b.flag) && !(named & b.flag)) {
            words << (b.caption ? QString::fromUtf8(b.caption)
                                : QStringLiteral("S%1 bit %2").arg(b.byteIndex).arg(b.bit));
            named |= b.flag;
        }
    }
    if (words.isEmpty()) {
        return QStringLiteral("no error flags (%1)").arg(FlagsHex(flags));
    }
    return words.join(QStringLiteral(", ")) + QStringLiteral(" (") + FlagsHex(flags) +
           QLatin1Char(')');
}

QString FailureText(std::uint32_t flags) {
    return QStringLiteral("failed: ") + FlagsInWords(flags);
}

}  // namespace runner
