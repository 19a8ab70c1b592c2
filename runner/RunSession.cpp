#include "runner/RunSession.h"

#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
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

const QByteArray CancelLine = "Script cancelled !!!";

QByteArray AnsiColour(LogColour colour) {
    switch (colour) {
        case LogBlack:
            return {};
        case LogBlue:
            return "\x1b[34m";
        case LogGreen:
            return "\x1b[32m";
        case LogRed:
            return "\x1b[31m";
        case LogGray:
            return "\x1b[90m";
        case LogPurple:
            return "\x1b[35m";
        default:
            return "\x1b[38;2;" + QByteArray::number((colour >> 16) & 0xFF) + ';' +
                   QByteArray::number((colour >> 8) & 0xFF) + ';' +
                   QByteArray::number(colour & 0xFF) + 'm';
    }
}

// UTF-8 for a terminal or a file, with every control character (a printer's answer may
// hold any byte) written as \xNN so that nothing in it can drive the terminal.
QByteArray SafeUtf8(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F)) {
            out += QStringLiteral("\\x") +
                   QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

// The lines of one log entry: its text ends in CR LF, and an elapsed-time text carries a
// CR LF of its own, which makes an empty line after it.
QList<QByteArray> EntryLines(const QByteArray& entry) {
    QByteArray text = entry;
    if (text.endsWith("\r\n")) {
        text.chop(2);
    }
    return text.split('\n').toVector();
}

bool IsResponseLine(const QByteArray& line) {
    return line.startsWith("<- [");
}

}  // namespace

QByteArray ConsoleLine(const QByteArray& cp1251Line, LogColour colour, bool useColour) {
    const QByteArray text = SafeUtf8(FromCp1251(cp1251Line));
    const QByteArray start = useColour ? AnsiColour(colour) : QByteArray();
    if (start.isEmpty() || text.isEmpty()) {
        return text + '\n';
    }
    return start + text + "\x1b[0m\n";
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

void RunSession::record(const QByteArray& text, LogColour colour) {
    report_.log.append(text);
    const QByteArray line = ConsoleLine(text, colour, colour_);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
    std::fflush(out_);
}

void RunSession::appendLine(const QByteArray& entry, LogColour colour) {
    const QList<QByteArray> lines = EntryLines(entry);
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        record(line, colour);
    }
    const QByteArray text = lines.value(0);
    if (colour == LogBlue && text.startsWith("-> ")) {
        if (retryPending_ && !report_.commands.isEmpty()) {
            // The same command sent again after a Yes to the retry question.
            retryPending_ = false;
            report_.commands.last().exchange.append(text);
        } else {
            retryPending_ = false;
            retriesUsed_ = 0;
            CommandRecord command;
            if (lines_ && lines_->lastRead() >= 0) {
                command.lineNumber = lines_->lastRead() + 1;
                command.scriptLine = lines_->stored(lines_->lastRead());
            }
            command.exchange.append(text);
            commandStartNs_ = tk().monotonicNs();
            report_.commands.append(command);
        }
        inCommand_ = true;
    } else if (inCommand_ && IsResponseLine(text) && (colour == LogGreen || colour == LogRed)) {
        // Logged right after the exchange: its outcome is still in the link's state.
        CommandRecord& command = report_.commands.last();
        command.exchange.append(text);
        std::copy(std::begin(StatusBytes), std::end(StatusBytes), command.status.begin());
        command.errorFlags = ErrorFlags;
        command.attempts = AttemptCount;
        command.waitBytes = SynCount;
        command.answered = true;
        command.failed = CommandFailed();
        command.seconds = static_cast<double>(tk().monotonicNs() - commandStartNs_) / 1e9;
        inCommand_ = false;
    } else if (colour == LogRed && text != CancelLine && !IsResponseLine(text)) {
        // A line the interpreter refused to run (too long, data a frame cannot carry, an
        // invalid repeat).
        CommandRecord command;
        if (lines_ && lines_->lastRead() >= 0) {
            command.lineNumber = lines_->lastRead() + 1;
            command.scriptLine = lines_->stored(lines_->lastRead());
        }
        command.refusal = text;
        report_.commands.append(command);
    }
}

toolkit::Answer RunSession::messageBox(const QString& text, const QString& title,
                                       toolkit::Buttons buttons) {
    if (buttons == toolkit::Buttons::YesNo) {
        // The only Yes/No question of a run: retry after a lost or garbled answer.
        const bool yes = !stopped_ && !portLost_ && retriesUsed_ < options_.retries;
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
    if (title == QLatin1String("Message")) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            record(ToCp1251(line), LogBlack);
        }
        if (options_.pause) {
            waitForEnter();
        }
        return toolkit::Answer::Ok;
    }
    printError(title + QStringLiteral(": ") + text);
    return toolkit::Answer::Ok;
}

void RunSession::waitForEnter() {
    if (stopped_ || portLost_ || inputClosed_) {
        return;
    }
    if (enterPresses_ > 0) {
        --enterPresses_;
        return;
    }
    if (!input_) {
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
    if (enterPresses_ == 0 && !inputClosed_ && !stopped_) {
        loop.exec();
    }
    waiting_ = nullptr;
    if (input_) {
        input_->setEnabled(false);
    }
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
        if (polled < 0 || (ready.revents & POLLNVAL)) {
            inputClosed_ = true;
            break;
        }
        const ssize_t n = ::read(inputFd_, buffer, sizeof buffer);
        if (n > 0) {
            enterPresses_ += static_cast<int>(std::count(buffer, buffer + n, '\n'));
            if (enterPresses_ > 0) {
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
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
    waiting_->quit();
}

void RunSession::stop(int signal) {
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
    Connected = false;
    CancelRequested = true;
    if (waiting_) {
        waiting_->quit();
    }
}

void RunSession::setupFailed(const QString& error, ExitStatus status) {
    printError(error);
    report_.setupError = error;
    setupStatus_ = std::max<int>(setupStatus_, status);
}

int RunSession::exitStatus() const {
    if (stopped_) {
        return ExitStopped;
    }
    int status = setupStatus_;
    if (portLost_) {
        status = std::max<int>(status, ExitLinkFailed);
    }
    for (const CommandRecord& c : report_.commands) {
        if (!c.refusal.isEmpty()) {
            status = std::max<int>(status, ExitScriptError);
        } else if (c.errorFlags & (ErrNoResponse | ErrPortNotOpen)) {
            status = std::max<int>(status, ExitLinkFailed);
        } else if (c.failed) {
            status = std::max<int>(status, ExitCommandFailed);
        }
    }
    return status;
}

}  // namespace runner
