#pragma once

// The results log saved as a file: plain text (UTF-8, one line per log line) or HTML that
// keeps each line's colour, chosen by the file's type.

#include "state/LogOutput.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct LogFileLine {
    QString text;
    LogColour colour = LogBlack;
    // When the line was logged, in milliseconds since midnight; -1 when not known.
    int timeOfDay = -1;
};

// "HH:MM:SS.mmm", the time of day a log line shows with Show Times; blanks of the same
// width for -1.
QString TimeOfDayText(int msOfDay);

// With LogTimes::Shown every line starts with its time of day and a blank.
enum class LogTimes { Hidden, Shown };

enum class LogFileType { Text, Html };

// The save dialog's filter and the suffix added to a name typed without one.
extern const QString LogFileFilter;
extern const QString LogFileSuffix;

// HTML for a name ending in .html or .htm (any case), plain text for any other.
LogFileType LogFileTypeFor(const QString& path);

// UTF-8, each line followed by CR LF, as the system's other text files.
QByteArray LogAsText(const QList<LogFileLine>& lines, LogTimes times = LogTimes::Hidden);
// A page with the lines in a <pre>, each coloured line in a span of its colour. Markup
// characters are escaped; control characters (a printer's answer may hold any byte) are
// shown as \xNN.
QByteArray LogAsHtml(const QList<LogFileLine>& lines, LogTimes times = LogTimes::Hidden);

// Writes the lines in the form the name asks for, through a temporary file that replaces
// `path` only once it is complete. On failure `error` gets a text for the operator and
// the old file (or none) stays.
bool WriteLogFile(const QString& path, const QList<LogFileLine>& lines, QString* error,
                  LogTimes times = LogTimes::Hidden);
