/*
 * Turns the interpreter's log stream into command records for a windowless run: appendLine sorts
 * each entry into request, response, refusal or plain lines, prints it to the terminal and the
 * log, and fills one CommandRecord per command line. Only current_ is held; flushRecord counts it,
 * raises the command status and passes it to the report when the next one starts or finishRecords
 * is called. Message boxes are answered in place, retries against the options' count and operator
 * messages optionally waiting for Enter on a local event loop. stop and portLost end any wait and,
 * with the setup and command statuses, decide exitStatus.
 */
#include "runner/RunSession.h"

#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "runner/ConsoleText.h"
#include "runner/RunRecorder.h"
#include "runner/Verdict.h"
#include "script/ScriptLanguage.h"
#include "state/AppState.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Toolkit.h"

#include <poll.h>
#include <unistd.h>
#include <QEventLoop>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <csignal>

namespace runner {

namespace {

using toolkit::tk;

// A red line equal to this is the cancel notice, not a refusal.
const QByteArray CancelLine = "Script cancelled !!!";

bool IsResponseLine(const QByteArray& line) {
    return line.startsWith("<- [");
}

// The lines of one log entry: its text ends in CR LF, and an elapsed-time text carries a
// CR LF of its own, which makes an empty line after it. A request or response line is
// one line whatever bytes the printer's data holds.
QList<QByteArray> EntryLines(const QByteArray& entry) {
    // For example "T\r\n\r\n" loses its last CR LF, leaving "T\r\n", which splits into "T" and an
    // empty line.
    QByteArray text = entry;
    if (text.endsWith("\r\n")) {
        text.chop(2);
    }
    if (text.startsWith("-> ") || IsResponseLine(text)) {
        return {text};
    }
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf("\r\n", start);
        // A negative end takes the rest, so the last piece, even an empty one, is appended before
        // returning.
        lines.append(text.mid(start, end < 0 ? -1 : end - start));
        if (end < 0) {
            return lines;
        }
        start = end + 2;
    }
}

}  // namespace

void TrackedScriptLines::replaceLine(int i, const QByteArray& text) {
    // An index out of range is ignored; the keeper, if any, is told of each change.
    if (i >= 0 && i < lines_.size()) {
        lines_[i] = text;
        if (keeper_) {
            keeper_->changed(i, text);
        }
    }
}

bool TrackedScriptLines::numbersUsed(int i, const QByteArray& stored, QByteArray* why) {
    if (keeper_) {
        QString error;
        // The keeper reserves first; on refusal nothing is recorded, and `why` and keepFailure are
        // set only when the keeper gave an error text.
        if (!keeper_->reserve(i, stored, &error)) {
            if (!error.isEmpty()) {
                keepFailure_ = error;
                *why = ToCp1251(QStringLiteral("The numbers cannot be kept: ") + error);
            }
            return false;
        }
    }
    const script::CommandLine command = script::ParseCommandLine(script::EffectiveLine(stored));
    // Recorded with its 1-based line, its command and its data with escapes translated;
    // forgetNumber takes it back if the line database or the printer refuses it.
    numbers_.append({i + 1, command.command, script::TranslateEscapes(command.data)});
    return true;
}

RunSession::RunSession(const RunOptions& options, std::FILE* out, std::FILE* err, bool colour,
                       int inputFd)
    : options_(options), out_(out), err_(err), colour_(colour), inputFd_(inputFd) {
    report_.scriptPath = options.scriptPath;
    report_.port = options.port;
    report_.baud = options.baud;
}

RunSession::~RunSession() = default;

void RunSession::printError(const QString& text) {
    std::fprintf(err_, "tarvik-run: %s\n", SafeUtf8(text).constData());
    std::fflush(err_);
}

void RunSession::record(const QByteArray& cp1251Line, LogColour colour) {
    // Each line goes to the log file and the report output first, then to the terminal.
    const LogText text(cp1251Line);
    if (outputs_) {
        outputs_->logLine(text);
    }
    const QByteArray line = ConsoleLine(text, colour, colour_);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
    std::fflush(out_);
}

void RunSession::startRecord(CommandRecord command) {
    flushRecord();
    if (lines_ && lines_->lastRead() >= 0) {
        command.lineNumber = lines_->lastRead() + 1;
        command.scriptLine = lines_->stored(lines_->lastRead());
    }
    current_ = std::move(command);
    // seq numbers every record from 1, refusals included.
    current_.seq = ++records_;
    hasCurrent_ = true;
}

void RunSession::flushRecord() {
    if (!hasCurrent_) {
        return;
    }
    hasCurrent_ = false;
    const CommandRecord& c = current_;
    // Statuses combine by max, so the highest seen stands; a refusal raises to the status it
    // carries (a claim's) or else to ExitScriptError.
    if (!c.refusal.isEmpty()) {
        commandStatus_ = std::max<int>(
            commandStatus_, c.refusalStatus != 0 ? c.refusalStatus : int(ExitScriptError));
    } else {
        // A command line counts once however often it was retried, since a retry adds to the same
        // record.
        ++counts_.sent;
        if (c.failed) {
            ++counts_.failed;
        } else {
            ++counts_.passed;
        }
        // A missing answer also counts as noAnswer and raises to ExitLinkFailed; any other failure
        // raises to ExitCommandFailed.
        if (!c.answered || (c.errorFlags & (ErrNoResponse | ErrPortNotOpen))) {
            ++counts_.noAnswer;
            commandStatus_ = std::max<int>(commandStatus_, ExitLinkFailed);
        } else if (c.failed) {
            commandStatus_ = std::max<int>(commandStatus_, ExitCommandFailed);
        }
    }
    // Answered commands reached the recorder when their response was logged; refusals reach it
    // only here.
    if (recorder_ && !c.refusal.isEmpty()) {
        recorder_->command(c);
    }
    if (outputs_) {
        outputs_->addCase(c);
    }
    current_ = CommandRecord();
}

void RunSession::addRefusal(int lineNumber, const QByteArray& storedLine, const QByteArray& text) {
    // The first flush closes the previous record and the second completes the refusal at once, so
    // it is counted even if nothing follows.
    flushRecord();
    current_.lineNumber = lineNumber;
    current_.scriptLine = storedLine;
    current_.refusal = text;
    current_.seq = ++records_;
    hasCurrent_ = true;
    flushRecord();
}

QByteArray RunSession::claimNumber(int lineNumber, int command, const QByteArray& data) {
    if (!recorder_) {
        return {};
    }
    int status = 0;
    // The status waits in claimRefused_ for the red line the interpreter logs next, which
    // appendLine turns into a refusal carrying it.
    const QByteArray refusal = recorder_->claim(command, data, &status);
    if (!refusal.isEmpty()) {
        claimRefused_ = status;
        printError(QStringLiteral("line %1: %2").arg(lineNumber).arg(FromCp1251(refusal)));
    }
    return refusal;
}

void RunSession::numberRefused(int command, const QByteArray& data) {
    if (recorder_) {
        recorder_->release(command, data);
    }
}

void RunSession::auditRow(const QJsonObject& row) {
    if (recorder_) {
        recorder_->auditRow(row);
    }
}

void RunSession::finishRecords() {
    flushRecord();
}

void RunSession::measured(const script::Measurement& m) {
    ++counts_.measured;
    if (m.outcome == script::Outcome::Marginal) {
        ++counts_.marginal;
    }
    // Only an outcome OutcomeFails accepts raises the status and prints an error; marginal ones
    // are counted above either way.
    if (script::OutcomeFails(m.outcome)) {
        ++counts_.measurementsFailed;
        commandStatus_ = std::max<int>(commandStatus_, ExitCommandFailed);
        printError(QStringLiteral("line %1: %2")
                       .arg(m.scriptLine)
                       .arg(FromCp1251(script::MeasurementLogText(m))));
    }
    // Past MaxKeptMeasurements only the dropped count grows; the report still gets each one.
    if (measurements_.size() < MaxKeptMeasurements) {
        measurements_.append(m);
    } else {
        ++measurementsDropped_;
    }
    if (outputs_) {
        outputs_->addMeasurementCase(m);
    }
    if (measurementListener_) {
        measurementListener_(m);
    }
    // The measurement's own log line comes next and is taken whole.
    measurementLine_ = true;
}

void RunSession::criticalStop(const script::Measurement&) {
    measurementLine_ = true;
}

void RunSession::appendLine(const QByteArray& entry, LogColour colour) {
    if (script::IsWaitLogLine(entry)) {
        // A wait of the script is shown once the record holds every command line before
        // it. Other lines of the run's own (a repeat's count, a refusal) wait for nothing
        // and leave the group to its timer.
        beforeWait();
    }
    if (measurementLine_) {
        // One line whatever bytes the answer's field holds, and never a refusal.
        measurementLine_ = false;
        QByteArray text = entry;
        if (text.endsWith("\r\n")) {
            text.chop(2);
        }
        record(text, colour);
        return;
    }
    // Every line is printed, but only the first decides what the entry is.
    const QList<QByteArray> lines = EntryLines(entry);
    for (const QByteArray& line : lines) {
        record(line, colour);
    }
    const QByteArray text = lines.value(0);
    if (colour == LogBlue && text.startsWith("-> ")) {
        if (retryPending_ && hasCurrent_) {
            // The same command sent again after a Yes to the retry question.
            retryPending_ = false;
            current_.exchange.append(text);
        } else {
            // A new command line: the retry count starts over and the clock for its seconds
            // starts.
            retryPending_ = false;
            retriesUsed_ = 0;
            CommandRecord command;
            command.exchange.append(text);
            commandStartNs_ = tk().monotonicNs();
            startRecord(std::move(command));
        }
        inCommand_ = true;
    } else if (inCommand_ && hasCurrent_ && IsResponseLine(text) &&
               (colour == LogGreen || colour == LogRed)) {
        // Logged right after the exchange: its outcome is still in the link's state.
        CommandRecord& command = current_;
        command.exchange.append(text);
        std::copy(std::begin(StatusBytes), std::end(StatusBytes), command.status.begin());
        command.errorFlags = ErrorFlags;
        command.attempts = AttemptCount;
        command.waitBytes = SynCount;
        command.answered = true;
        // Failure is judged from the exchange result, the error flags and the options' alarm mask.
        command.failed = CommandFails(ExchangeFailed(), ErrorFlags, options_.alarmMask);
        command.seconds = static_cast<double>(tk().monotonicNs() - commandStartNs_) / 1e9;
        // The bytes as they went and came: the request frame's data, and the data of the
        // answer accepted (none after a failed exchange).
        if (TxLength >= 10) {
            // For example TxLength 14 gives the command from TxFrame[3] and 4 data bytes from
            // TxFrame[4]; a shorter frame leaves both as they were.
            command.command = TxFrame[3];
            command.sentData =
                QByteArray(reinterpret_cast<const char*>(TxFrame + 4), TxLength - 10);
        }
        command.answerData.clear();
        // For example RxFrame[1] of 0x2E takes 3 bytes from RxFrame[4]; below 0x2B no data is
        // taken.
        if (ExchangeAnswered() && RxFrame[1] >= 0x2B) {
            command.answerData =
                QByteArray(reinterpret_cast<const char*>(RxFrame + 4), RxFrame[1] - 0x2B);
        }
        inCommand_ = false;
        // Sent at each response, so after a retry the recorder gets the updated record again.
        if (recorder_) {
            recorder_->command(command);
        }
        if (command.failed) {
            printError(QStringLiteral("line %1: %2")
                           .arg(command.lineNumber)
                           .arg(FailureText(command.errorFlags)));
        }
    } else if (colour == LogRed && text != CancelLine && !IsResponseLine(text)) {
        // A line the interpreter refused to run (too long, data a frame cannot carry, an
        // invalid repeat).
        CommandRecord command;
        command.refusal = text;
        // The claim's status goes with this refusal and is cleared so it marks only this line.
        command.refusalStatus = claimRefused_;
        claimRefused_ = 0;
        startRecord(std::move(command));
    }
}

void RunSession::beforeWait() {
    if (recorder_) {
        recorder_->flush();
    }
}

toolkit::Answer RunSession::messageBox(const QString& text, const QString& title,
                                       toolkit::Buttons buttons) {
    // When quiet, the retry question gets No with nothing printed.
    if (buttons == toolkit::Buttons::YesNo && quiet_) {
        return toolkit::Answer::No;
    }
    if (buttons == toolkit::Buttons::YesNo) {
        // The only Yes/No question of a run: retry after a lost or garbled answer.
        const bool yes = !stopped_ && !portLost_ && retriesUsed_ < options_.retries;
        // With retries 2, a command line's first two questions get Yes (1 of 2, 2 of 2) and the
        // third No; after a stop or a lost port every answer is No.
        if (yes) {
            ++retriesUsed_;
            retryPending_ = true;
        }
        std::fprintf(err_, "tarvik-run: %s %s\n", SafeUtf8(text).constData(),
                     yes ? QByteArray("Yes (" + QByteArray::number(retriesUsed_) + " of " +
                                      QByteArray::number(options_.retries) + ")")
                               .constData()
                         : "No");
        std::fflush(err_);
        return yes ? toolkit::Answer::Yes : toolkit::Answer::No;
    }
    // An operator message is logged line by line in black, then waits for Enter when pause is set.
    if (title == QLatin1String("Message")) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            record(ToCp1251(line), LogBlack);
        }
        if (options_.pause) {
            waitForEnter();
        }
        return toolkit::Answer::Ok;
    }
    // Any other box is printed as an error and answered Ok, so the run goes on.
    printError(title + QStringLiteral(": ") + text);
    return toolkit::Answer::Ok;
}

void RunSession::waitForEnter() {
    // No wait after a stop, a lost port or closed input; an Enter typed ahead is used up without a
    // prompt.
    if (stopped_ || portLost_ || inputClosed_) {
        return;
    }
    if (enterPresses_ > 0) {
        --enterPresses_;
        return;
    }
    if (!input_) {
        // Made at the first prompt and owned by the session.
        input_ = new QSocketNotifier(inputFd_, QSocketNotifier::Read, this);
        connect(input_, &QSocketNotifier::activated, this, &RunSession::readInput);
    }
    std::fprintf(err_, "Press Enter to go on.\n");
    std::fflush(err_);
    QEventLoop loop;
    waiting_ = &loop;
    input_->setEnabled(true);
    // Input may already be waiting, or the input may be a file the notifier never
    // reports: look once before waiting.
    readInput();
    // The loop runs only when that look found no Enter, with input open and no stop; stop,
    // portLost and readInput end it.
    if (enterPresses_ == 0 && !inputClosed_ && !stopped_) {
        loop.exec();
    }
    waiting_ = nullptr;
    if (input_) {
        input_->setEnabled(false);
    }
    // This prompt uses one Enter; any others stay for later prompts.
    if (enterPresses_ > 0) {
        --enterPresses_;
    }
}

void RunSession::readInput() {
    // Only while a prompt waits; what is typed ahead stays in the input until then.
    if (!waiting_) {
        return;
    }
    char buffer[256];
    for (;;) {
        // Never block here: read only what is there.
        pollfd ready{inputFd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            return;
        }
        // A poll error or an invalid descriptor counts as closed input.
        if (polled < 0 || (ready.revents & POLLNVAL)) {
            inputClosed_ = true;
            break;
        }
        const ssize_t n = ::read(inputFd_, buffer, sizeof buffer);
        if (n > 0) {
            // Every line end counts, so "\n\n" gives two presses; with none, reading goes on while
            // data is ready.
            enterPresses_ += static_cast<int>(std::count(buffer, buffer + n, '\n'));
            if (enterPresses_ > 0) {
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Nothing more to read now: the prompt keeps waiting.
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        // End of input (or it cannot be read): no prompt waits on it again.
        inputClosed_ = true;
        if (input_) {
            input_->setEnabled(false);
        }
        break;
    }
    // Reached on an Enter or closed input: the prompt's loop ends.
    waiting_->quit();
}

void RunSession::stop(int signal) {
    // Told once however many signals come.
    if (!stopped_) {
        printError(
            QStringLiteral("stopped by %1")
                .arg(signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
    }
    stopped_ = true;
    report_.stopped = true;
    // As the window's Cancel: an exchange waiting for the printer ends now.
    RequestScriptCancel();
    if (waiting_) {
        waiting_->quit();
    }
}

void RunSession::portLost(const QString& reason) {
    printError(QStringLiteral("the port went away: %1").arg(reason));
    portLost_ = true;
    // Marks the link disconnected and asks it to cancel.
    Connected = false;
    CancelRequested = true;
    if (waiting_) {
        waiting_->quit();
    }
}

void RunSession::setupFailed(const QString& error, ExitStatus status, bool asCase) {
    printError(error);
    // With asCase false the report's cases are left to explain the failure.
    if (asCase) {
        report_.setupError = error;
    }
    setupStatus_ = std::max<int>(setupStatus_, status);
}

int RunSession::exitStatus() const {
    // A stop outranks every other status; otherwise the higher of setup and command, raised to at
    // least ExitLinkFailed after a lost port.
    if (stopped_) {
        return ExitStopped;
    }
    int status = std::max(setupStatus_, commandStatus_);
    if (portLost_) {
        status = std::max<int>(status, ExitLinkFailed);
    }
    return status;
}

}  // namespace runner
