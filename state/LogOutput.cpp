/*
 * Routes each log line to the one installed sink, dropping it while none is installed, and formats
 * elapsed times as seconds below a minute or as minutes and seconds from a minute on.
 */
#include "state/LogOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
LogSink* installedSink = nullptr;
}

void InstallLogSink(LogSink* sink) {
    installedSink = sink;
}

void UninstallLogSink(LogSink* sink) {
    if (installedSink == sink) {
        installedSink = nullptr;
    }
}

void LogLine(const QByteArray& text, LogColour colour) {
    if (!installedSink) {
        return;
    }
    // The text is cut to MaxLogLineText bytes before CR LF is added, so a line reaching the sink
    // holds at most 1023 bytes.
    installedSink->appendLine(text.left(MaxLogLineText) + "\r\n", colour);
}

QByteArray FormatElapsed(const QByteArray& prefix, double seconds) {
    char number[64];
    if (seconds < 60) {
        std::snprintf(number, sizeof number, "%4.2f seconds\r\n", seconds);
        return prefix + number;
    }
    // The minutes stay a whole double: any time, however long, has its minutes without
    // overflowing an integer type.
    const double minutes = std::trunc(seconds * (1.0 / 60));
    // Clamped at zero in case rounding makes minutes * 60 exceed seconds; e.g. 75.5 s gives
    // minutes 1 and rest 15.50, so "1:15.50", while 65 s gives "1:5.00".
    const double rest = std::max(0.0, seconds - minutes * 60);
    std::snprintf(number, sizeof number, ":%4.2f\r\n", rest);
    return prefix + QByteArray::number(minutes, 'f', 0) + number;
}
