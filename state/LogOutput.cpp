#include "state/LogOutput.h"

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
    installedSink->appendLine(text.left(MaxLogLineText) + "\r\n", colour);
}

QByteArray FormatElapsed(const QByteArray& prefix, double seconds) {
    char number[64];
    if (seconds < 60) {
        std::snprintf(number, sizeof number, "%4.2f seconds\r\n", seconds);
    } else {
        const int minutes = static_cast<int>(seconds * (1.0 / 60));
        const double rest = seconds - minutes * 60;
        std::snprintf(number, sizeof number, "%d:%4.2f\r\n", minutes, rest);
    }
    return prefix + number;
}
