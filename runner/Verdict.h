#pragma once

// The one rule that says a command of a run failed, and the words for its error flags.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace runner {

// The mask a run uses unless told otherwise: the exchange's own AlarmMask and the
// printer's common error, the bit that logs an answer in red.
constexpr std::uint32_t RunAlarmMask = 0xB8000023u;

// A command fails when its exchange failed (`exchangeFailed`: the link's own rule, no
// valid answer of its own), whatever the mask, or when its error flags meet `alarmMask`.
bool CommandFails(bool exchangeFailed, std::uint32_t errorFlags, std::uint32_t alarmMask);

// "0x20000001"
QString FlagsHex(std::uint32_t flags);
// The error flags in words, the hexadecimal value after them:
// "no printer response (0x10000000)", "Common error, Syntax error (0x20000001)".
QString FlagsInWords(std::uint32_t flags);
// Why a command failed, for the report and the terminal.
QString FailureText(std::uint32_t flags);

}  // namespace runner
