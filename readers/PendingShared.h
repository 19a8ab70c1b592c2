#pragma once

// TEMPORARY STAND-INS, to be replaced by the shared pieces once they are on main:
// toolkit/Hex.h HexPairsToBytes, link/Exchange.h ExchangeAnswered and CommandFailed.
// Nothing else belongs here; delete this file when they land.

#include "link/LinkState.h"

#include <cstdint>

// Two hexadecimal digits (either case) per byte; false at the first other character.
inline bool HexPairsToBytes(const char* text, int pairs, std::uint8_t* bytes) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    for (int k = 0; k < pairs; ++k) {
        const int high = digit(text[2 * k]);
        const int low = high < 0 ? -1 : digit(text[2 * k + 1]);
        if (low < 0) {
            return false;
        }
        bytes[k] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

inline bool CommandFailed() {
    return (ErrorFlags & AlarmMask) != 0;
}

// Approximation until the link records it: a valid frame was accepted in the last call.
inline bool ExchangeAnswered() {
    return ExchangeResult == 0 &&
           (ErrorFlags & (ErrPortNotOpen | ErrNoResponse | ErrProtocol)) == 0;
}

#include "toolkit/Toolkit.h"

// The "Warning" Yes/No question before overwriting a file; true for Yes.
inline bool ConfirmOverwrite(const QString& question) {
    return toolkit::tk().messageBox(question, QStringLiteral("Warning"), toolkit::Buttons::YesNo) ==
           toolkit::Answer::Yes;
}
