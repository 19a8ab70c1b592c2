// The log lines written while a test runs.

#include "support/RecordingSink.h"

QByteArrayList RecordingSink::texts() const {
    QByteArrayList out;
    for (const QByteArray& line : lines) {
        // chopped(2) drops the two-byte line end of each stored line.
        out << line.chopped(2);
    }
    return out;
}

QByteArrayList RecordingSink::lettered() const {
    QByteArrayList out;
    for (int k = 0; k < lines.size(); ++k) {
        // appendLine adds to `lines` and `colours` together, so index k pairs a line with its
        // colour.
        const LogColour colour = colours[k];
        const char letter = colour == LogBlue     ? 'B'
                            : colour == LogGreen  ? 'G'
                            : colour == LogRed    ? 'R'
                            : colour == LogPurple ? 'P'
                            : colour == LogBlack  ? 'K'
                                                  : '?';
        // The parentheses make ' ' + line a QByteArray before the letter is prepended. Written as
        // letter + ' ' + ..., the two chars would first be added as integers.
        out << letter + (' ' + lines[k].chopped(2));
    }
    return out;
}

LogColour RecordingSink::colourOf(const QByteArray& start) const {
    for (int k = 0; k < lines.size(); ++k) {
        // The first match wins, even if later lines also start with `start`.
        if (lines[k].startsWith(start)) {
            return colours[k];
        }
    }
    return 0;
}
