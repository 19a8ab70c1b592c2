#pragma once

// The one rule that says a command of a run failed, and the words for its error flags.

#include "link/Exchange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace runner {

// The mask a run uses unless told otherwise, and the rule that a command failed: the
// link's, shared with the window's verdict.
using ::CommandFails;
using ::RunAlarmMask;

// "0x20000001"
QString FlagsHex(std::uint32_t flags);
// The error flags in words, the hexadecimal value after them:
// "no printer response (0x10000000)", "Common error, Syntax error (0x20000001)".
QString FlagsInWords(std::uint32_t flags);
// Why a command failed, for the report and the terminal.
QString FailureText(std::uint32_t flags);

}  // namespace runner
