/*
 * RunTally reads a run's log lines one at a time and sorts them by colour and prefix. A blue "-> "
 * line opens a command, or resends the one already followed when a retry was asked for. A green or
 * red "<- [" line gives that command its outcome. The exact red cancel line marks a stop, and any
 * other red line counts as a refused line. A command is counted only when flushed: by the next new
 * command, a measurement, a refused line or finish(). So only its last answer decides. The
 * Verdict* functions turn the final RunVerdict into the word, symbol and texts shown.
 */
#include "app/RunVerdict.h"

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "script/ScriptLanguage.h"

#include <QStringList>

namespace {

// Compared whole and only in red: any other red text that is no response line is counted as a
// refused line instead.
const QByteArray CancelLine = "Script cancelled !!!";

bool IsRequestLine(const QByteArray& text, LogColour colour) {
    return colour == LogBlue && text.startsWith("-> ");
}

bool IsResponseLine(const QByteArray& text, LogColour colour) {
    return (colour == LogGreen || colour == LogRed) && text.startsWith("<- [");
}

// Count(1, "line", "lines") gives "1 line"; Count(3, ...) gives "3 lines".
QString Count(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

}  // namespace

// The listener is left as set; only the verdict and the state of the command being followed go
// back to their start.
void RunTally::begin() {
    verdict_ = RunVerdict();
    active_ = true;
    inCommand_ = false;
    hasCommand_ = false;
    retryPending_ = false;
    commandFailed_ = false;
    commandLine_ = -1;
    commandText_.clear();
    measurementLine_ = false;
    measurementFailed_ = false;
    criticalStop_ = false;
}

void RunTally::measurement(bool failed) {
    if (!active_) {
        return;
    }
    // Measured once its command has its final answer.
    flush();
    // The next logged line is the measurement's own; line() swallows it before sorting, so it is
    // never taken for a refused line.
    measurementLine_ = true;
    measurementFailed_ = failed;
    if (failed) {
        ++verdict_.failedMeasurements;
    }
}

void RunTally::criticalStop() {
    if (active_) {
        // The stop line that follows is swallowed without noting a failure, and a later cancel
        // line leaves `cancelled` false.
        measurementLine_ = true;
        measurementFailed_ = false;
        criticalStop_ = true;
    }
}

void RunTally::noteFailure(int logLine, const QByteArray& text) {
    if (verdict_.firstFailureLine < 0) {
        verdict_.firstFailureLine = logLine;
        verdict_.firstFailureText = text;
    }
}

// The command followed so far has its final outcome: its last response decides, as a
// command sent again after a Yes to the retry question is one command.
void RunTally::flush() {
    // A second flush with nothing new, such as finish() right after a measurement, counts nothing
    // twice.
    if (!hasCommand_) {
        return;
    }
    hasCommand_ = false;
    ++verdict_.commands;
    if (commandFailed_) {
        ++verdict_.failedCommands;
        noteFailure(commandLine_, commandText_);
    }
}

void RunTally::line(const QByteArray& text, LogColour colour, int logLine) {
    if (!active_) {
        return;
    }
    // Measurement lines are taken out before any sorting by colour or prefix.
    if (measurementLine_) {
        measurementLine_ = false;
        if (measurementFailed_) {
            noteFailure(logLine, text);
        }
        return;
    }
    if (IsRequestLine(text, colour)) {
        // A resend after a retry opens no new command. For example, request, failed response
        // asking a retry, request, good response gives commands 1, failedCommands 0.
        const bool retry = retryPending_ && hasCommand_;
        if (!retry) {
            flush();
            hasCommand_ = true;
            // A request that never gets its response, because the run ended mid-exchange, is
            // counted as failed at the flush.
            commandFailed_ = true;  // until its answer says otherwise
            commandLine_ = logLine;
            commandText_ = text;
        }
        retryPending_ = false;
        inCommand_ = true;
        if (listener_) {
            listener_->request(retry);
        }
    } else if (inCommand_ && IsResponseLine(text, colour)) {
        // Logged right after the exchange: its outcome is still in the link's state.
        commandFailed_ = CommandFails(ExchangeFailed(), ErrorFlags);
        // The failure kept is the response line, not the request, so firstFailureLine points at
        // the answer.
        commandLine_ = logLine;
        commandText_ = text;
        retryPending_ = RetryRequested;
        inCommand_ = false;
        if (listener_) {
            listener_->response(commandFailed_);
        }
    } else if (script::IsWaitLogLine(text)) {
        if (listener_) {
            listener_->waiting();
        }
    } else if (colour == LogRed && text == CancelLine) {
        // A critical limit's stop fails the run; it is no stop by the operator.
        verdict_.cancelled = !criticalStop_;
    } else if (colour == LogRed && !IsResponseLine(text, colour)) {
        // A line the interpreter refused to run: nothing was sent.
        flush();
        ++verdict_.refusedLines;
        noteFailure(logLine, text);
        if (listener_) {
            listener_->refused(text);
        }
    }
}

void RunTally::fail(const QString& error) {
    if (active_ && verdict_.error.isEmpty()) {
        verdict_.error = error;
    }
}

// Only the first call flushes and ends the run; later calls return the same verdict unchanged.
const RunVerdict& RunTally::finish() {
    if (active_) {
        flush();
        active_ = false;
        verdict_.ended = true;
    }
    return verdict_;
}

QString VerdictWord(const RunVerdict& v) {
    if (!v.ended) {
        return QString();
    }
    if (v.passed()) {
        return QStringLiteral("PASS");
    }
    // A printer pulled during its run failed, whatever stopped the run.
    if (v.cancelled && !v.portLost) {
        return QStringLiteral("CANCELLED");
    }
    return QStringLiteral("FAIL");
}

QString VerdictSymbol(const RunVerdict& v) {
    // Taken from the word, so before the first run the symbol is empty too.
    const QString word = VerdictWord(v);
    if (word == QLatin1String("PASS")) {
        return QStringLiteral("\u2714");  // heavy check mark
    }
    if (word == QLatin1String("FAIL")) {
        return QStringLiteral("\u2718");  // heavy ballot X
    }
    if (word == QLatin1String("CANCELLED")) {
        return QStringLiteral("\u25A0");  // black square: stopped
    }
    return QString();
}

QString VerdictDetail(const RunVerdict& v) {
    // With commands 12, failedCommands 2 and refusedLines 1 this gives "12 commands, 2 failed, 1
    // line not run". When both portLost and cancelled are set, only the port is named.
    QStringList parts;
    QString commands = Count(v.commands, "command", "commands");
    if (v.failedCommands > 0) {
        commands += QStringLiteral(", %1 failed").arg(v.failedCommands);
    }
    parts << commands;
    if (v.refusedLines > 0) {
        parts << QStringLiteral("%1 not run").arg(Count(v.refusedLines, "line", "lines"));
    }
    if (v.failedMeasurements > 0) {
        parts << QStringLiteral("%1 failed")
                     .arg(Count(v.failedMeasurements, "measurement", "measurements"));
    }
    if (v.portLost) {
        parts << QStringLiteral("the port went away");
    } else if (v.cancelled) {
        parts << QStringLiteral("stopped by the operator");
    }
    if (!v.error.isEmpty()) {
        parts << v.error;
    }
    return parts.join(QStringLiteral(", "));
}

QString VerdictStatusText(const RunVerdict& v) {
    if (!v.ended) {
        return QString();
    }
    return VerdictWord(v) + QStringLiteral(": ") + VerdictDetail(v);
}
