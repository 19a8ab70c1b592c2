#pragma once

// Line output of the results log and the elapsed-time text. The logic appends lines
// through LogLine; the main window installs the sink that shows them, and tests install
// one that records them.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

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

// The lines every writer of requests and responses uses.
// Request: "-> 45,\"data\"", the data as written, before its escapes are translated.
QByteArray RequestLogText(int command, const QByteArray& rawData);
// Response of the last exchange: "<- [80,80,80,80,80,80](0,0),\"data\"" with the six
// StatusBytes, AttemptCount, SynCount and ResponseData.
QByteArray ResponseLogText();
// Red when ErrorFlags holds the printer's "Common error" bit, otherwise green.
LogColour ResponseLogColour();

// The six status bytes written in a response line ("<- [C0,88,80,80,80,80]..."), or
// nothing for any other line. A pair that is not two hexadecimal digits makes the line
// unreadable: nothing.
std::optional<std::array<std::uint8_t, 6>> ResponseLineStatus(const QByteArray& line);

// Tells the second press of a double-click in the log from a first one: two left-button
// presses at most 0.216 seconds apart, whatever the desktop's double-click setting.
class LogDoubleClick {
public:
    static constexpr std::int64_t WindowNs = 216 * 1000000LL;
    // A press with the left button down, at `nowNs` on the monotonic clock: true when it
    // is the second of a double-click. Every press counts as the first of the next pair.
    bool leftPress(std::int64_t nowNs);

private:
    bool pressed_ = false;
    std::int64_t lastPressNs_ = 0;
};
