#pragma once

// TEMPORARY STAND-INS, to be replaced by the shared pieces once they are on main:
// link/Exchange.h ExchangeAnswered and CommandFailed.
// Nothing else belongs here; delete this file when they land.

#include "link/LinkState.h"

#include <cstdint>

inline bool CommandFailed() {
    return (ErrorFlags & AlarmMask) != 0;
}

// Approximation until the link records it: a valid frame was accepted in the last call.
inline bool ExchangeAnswered() {
    return ExchangeResult == 0 &&
           (ErrorFlags & (ErrPortNotOpen | ErrNoResponse | ErrProtocol)) == 0;
}
