#pragma once

// Line output of the results log and the elapsed-time text. The logic appends lines
// through LogLine; the main window installs the sink that shows them, and tests install
// one that records them.

#include <QByteArray>
#include <cstdint>

// A colour as red, green and blue intensities, in QRgb layout (0xffRRGGBB).
using LogColour = std::uint32_t;
constexpr LogColour LogBlack = 0xff000000u;
constexpr LogColour LogBlue = 0xff0000ffu;
constexpr LogColour LogGreen = 0xff008000u;
constexpr LogColour LogRed = 0xffff0000u;
constexpr LogColour LogGray = 0xff808080u;
constexpr LogColour LogPurple = 0xff800080u;

// The longest text one log line takes; longer texts are cut to it.
constexpr int MaxLogLineText = 1021;

class LogSink {
public:
    virtual ~LogSink() = default;
    // Appends `line` (Windows-1251 bytes, ending in CR LF) at the end of the log.
    virtual void appendLine(const QByteArray& line, LogColour colour) = 0;
};

// Installing does not take ownership; nullptr discards lines.
void InstallLogSink(LogSink* sink);
// Removes `sink` if it is the one installed (a log window going away).
void UninstallLogSink(LogSink* sink);

// Appends `text` and a CR LF at the end of the log in `colour`.
void LogLine(const QByteArray& text, LogColour colour);

// The prefix and the elapsed time, ending in CR LF: "0.53 seconds" below a minute,
// "1:15.50" (minutes, a colon and the seconds, not padded) from a minute on.
QByteArray FormatElapsed(const QByteArray& prefix, double seconds);
