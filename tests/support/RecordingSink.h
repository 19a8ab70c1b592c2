#pragma once

// The log lines written while a test runs, with their colours.

#include "state/LogOutput.h"

#include <QByteArrayList>
#include <QList>

// Records every line written to the log while it exists.
class RecordingSink : public LogSink {
public:
    RecordingSink() { InstallLogSink(this); }
    ~RecordingSink() override { UninstallLogSink(this); }
    void appendLine(const QByteArray& line, LogColour colour) override {
        lines << line;
        colours << colour;
    }

    // The lines without the line end LogLine adds.
    QByteArrayList texts() const;
    // The lines as "<colour letter> <text>", without their line ends: B blue, G green,
    // R red, P purple, K black, ? any other colour.
    QByteArrayList lettered() const;
    // The colour of the first line that starts with `start`; 0 when there is none.
    LogColour colourOf(const QByteArray& start) const;
    void clear() {
        lines.clear();
        colours.clear();
    }

    // As written, each with its line end.
    QByteArrayList lines;
    QList<LogColour> colours;
};
