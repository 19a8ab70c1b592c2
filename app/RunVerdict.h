#pragma once

// The verdict of a script run in the window, gathered from the run's log lines as they are
// made, by the same rule as the runner's: a command fails when its exchange failed or its
// error flags meet the run's alarm mask; a line that could not run fails the run too. The
// texts shown beside the log, in the status bar and on the station's banner.

#include "state/LogOutput.h"

#include <QByteArray>
#include <QString>

struct RunVerdict {
    bool ended = false;      // a run has ended (before the first one: nothing to show)
    bool cancelled = false;  // stopped by the operator ("Script cancelled !!!")
    bool portLost = false;   // the port went away during the run
    int commands = 0;        // command lines sent (a retry counts with its first sending)
    int failedCommands = 0;  // of them, failed
    int refusedLines = 0;    // lines logged in red that were not sent
    int failedMeasurements = 0;
    // The log line (from 0) of the first failure: a failed command's response line, a
    // refused line; -1 when none. Its text as logged.
    int firstFailureLine = -1;
    QByteArray firstFailureText;
    // A failure of the run beyond its commands (its numbers could not be kept).
    QString error;

    bool passed() const {
        return ended && !cancelled && !portLost && failedCommands == 0 && refusedLines == 0 &&
               failedMeasurements == 0 && error.isEmpty();
    }
};

// Told of a run's command lines as the tally reads them, so that what records a run
// follows the same rule as its verdict.
class RunLineListener {
public:
    virtual ~RunLineListener() = default;
    // A command's request line: a new command, or the same one sent again after a Yes to
    // the retry question (`retry`).
    virtual void request(bool retry) = 0;
    // Its response line, logged right after the exchange (the link's state still holds
    // it); `failed` by the run's rule.
    virtual void response(bool failed) = 0;
    // A line the interpreter refused to run: its red line, nothing sent.
    virtual void refused(const QByteArray& text) = 0;
    // The run is about to wait (a wait line of the script): what it did so far should be
    // where others can read it.
    virtual void waiting() {}
};

// Follows one run's log lines. Response lines are judged as they are logged, while the
// link's state still holds their exchange.
class RunTally {
public:
    // A run starts: every count goes back to zero.
    void begin();
    bool active() const { return active_; }
    // One line of the run's log (its text without the line end), and where it stands in
    // the log. Lines arriving while no run is active are ignored.
    void line(const QByteArray& text, LogColour colour, int logLine);
    void portLost() { verdict_.portLost = verdict_.portLost || active_; }
    // A measurement of the run, told before its line is logged: a fail or not measured
    // fails the run, and its line is no refused line.
    void measurement(bool failed);
    // A critical limit failed: its stop line follows, and the run ends as after Cancel
    // without the operator having stopped it.
    void criticalStop();
    // A failure of the run beyond its commands; the first one is kept.
    void fail(const QString& error);
    // The run has ended: the verdict is final.
    const RunVerdict& finish();
    const RunVerdict& verdict() const { return verdict_; }
    // Told of the command lines of the runs from now on; nullptr: none.
    void setListener(RunLineListener* listener) { listener_ = listener; }

private:
    void flush();
    void noteFailure(int logLine, const QByteArray& text);

    RunVerdict verdict_;
    bool active_ = false;
    bool inCommand_ = false;     // a request line was logged, its response not yet
    bool hasCommand_ = false;    // a command is being followed
    bool retryPending_ = false;  // its exchange asked for it to be sent again
    bool commandFailed_ = false;
    int commandLine_ = -1;
    QByteArray commandText_;
    bool measurementLine_ = false;    // the next line is a measurement's or a critical stop's
    bool measurementFailed_ = false;  // ... and it fails the run
    bool criticalStop_ = false;       // a critical limit stopped the run
    RunLineListener* listener_ = nullptr;
};

// The verdict in one word: "PASS", "FAIL", "CANCELLED"; empty before the first run.
QString VerdictWord(const RunVerdict& verdict);
// The symbol shown with the word, so that the verdict does not rest on colour alone.
QString VerdictSymbol(const RunVerdict& verdict);
// What the word stands on: "12 commands, 2 failed, 1 line not run", ", the port went
// away", "stopped by the operator", "0 commands".
QString VerdictDetail(const RunVerdict& verdict);
// For the status bar: "FAIL: 12 commands, 2 failed"; empty before the first run.
QString VerdictStatusText(const RunVerdict& verdict);
