#pragma once

// The request and response lines that every writer of exchanges puts in the results log,
// and the reading of a response line back into its status bytes.

#include "state/LogOutput.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

// Request: "-> 45,\"data\"", the data as written, before its escapes are translated.
QByteArray RequestLogText(int command, const QByteArray& rawData);
// Response of the last exchange: "<- [80,80,80,80,80,80](0,0),\"data\"" with the six
// StatusBytes, AttemptCount, SynCount and the answer's data by its frame's length.
QByteArray ResponseLogText();
// The colour of the last exchange's response line: red when it failed (ExchangeFailed:
// no valid answer) or the printer reports its "Common error" bit, otherwise green.
LogColour ResponseLogColour();

// The six status bytes written in a response line ("<- [C0,88,80,80,80,80]..."), or
// nothing for any other line. A pair that is not two hexadecimal digits makes the line
// unreadable: nothing.
std::optional<std::array<std::uint8_t, 6>> ResponseLineStatus(const QByteArray& line);
