#pragma once

// Log lines as a terminal or a text file gets them.

#include "state/LogOutput.h"

#include <QByteArray>
#include <QString>

namespace runner {

// UTF-8 with every control character but TAB (a printer's answer may hold any byte, CR
// and LF included) written as \xNN, so that nothing in it can start a line or drive a
// terminal.
QByteArray SafeUtf8(const QString& text);
// The same for a log line in Windows-1251.
QByteArray SafeText(const QByteArray& cp1251Line);

// A log line converted from Windows-1251 once, for every output that takes it (the
// terminal, the log file, the report).
struct LogText {
    explicit LogText(const QByteArray& cp1251Line);
    QString text;         // its characters
    QByteArray safeUtf8;  // SafeUtf8(text), for the terminal and the log file
};

// A log line made safe and coloured for a terminal, with its line end: colours as ANSI
// sequences (none for black, the terminal's own colour).
QByteArray ConsoleLine(const LogText& line, LogColour colour, bool useColour);

}  // namespace runner
