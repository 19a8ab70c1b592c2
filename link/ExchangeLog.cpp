#include "link/ExchangeLog.h"

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "toolkit/Hex.h"

#include <cstdio>

namespace {

// A text as C's "%s" prints it: up to its first zero byte.
QByteArray UpToZero(const QByteArray& text) {
    return QByteArray(text.constData(), static_cast<int>(qstrnlen(text.constData(), text.size())));
}

}  // namespace

QByteArray RequestLogText(int command, const QByteArray& rawData) {
    return "-> " + QByteArray::number(command) + ",\"" + UpToZero(rawData) + '"';
}

QByteArray ResponseLogText() {
    char head[64];
    std::snprintf(head, sizeof head, "<- [%02X,%02X,%02X,%02X,%02X,%02X](%i,%i),\"", StatusBytes[0],
                  StatusBytes[1], StatusBytes[2], StatusBytes[3], StatusBytes[4], StatusBytes[5],
                  AttemptCount, SynCount);
    // The answer's data by its frame's length: a 0x00 in it is a byte of the answer, which
    // the views show as a mark.
    return head + ResponseBytes() + '"';
}

LogColour ResponseLogColour() {
    return ExchangeFailed() || (ErrorFlags & ErrCommon) ? LogRed : LogGreen;
}

std::optional<std::array<std::uint8_t, 6>> ResponseLineStatus(const QByteArray& line) {
    // "<- [" then six pairs of digits separated by commas: characters 4 to 20.
    if (!line.startsWith("<- [") || line.size() < 21) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 6> status{};
    for (int k = 0; k < 6; ++k) {
        const int high = toolkit::HexDigitValue(line[4 + 3 * k]);
        const int low = toolkit::HexDigitValue(line[5 + 3 * k]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        status[k] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return status;
}
