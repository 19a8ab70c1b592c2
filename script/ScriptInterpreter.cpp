#include "script/ScriptInterpreter.h"

#include "link/Exchange.h"
#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "script/ScriptLanguage.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Toolkit.h"

#include <QHash>
#include <QLocale>
#include <QVector>
#include <algorithm>

namespace script {

std::int64_t ScriptStartNs = 0;

namespace {
CommandObserver* Observer = nullptr;
}  // namespace

void InstallCommandObserver(CommandObserver* observer) {
    Observer = observer;
}

void PlainScriptLines::replaceLine(int i, const QByteArray& text) {
    if (i >= 0 && i < lines_.size()) {
        lines_[i] = text;
    }
}

double ScriptElapsedSeconds() {
    return static_cast<double>(toolkit::tk().monotonicNs() - ScriptStartNs) / 1e9;
}

void LabelIndex::build(const ScriptLines& lines) {
    at_.clear();
    const int count = lines.count();
    for (int j = 0; j < count; ++j) {
        const QByteArray stored = lines.line(j);
        if (stored.startsWith(':')) {
            at_[stored].append(j);
        }
    }
}

int LabelIndex::find(const QByteArray& label, int from, int end) const {
    const auto found = at_.constFind(':' + label);
    if (found == at_.constEnd()) {
        return -1;
    }
    const QVector<int>& at = found.value();
    const auto j = std::lower_bound(at.begin(), at.end(), from);
    return j != at.end() && *j < end ? *j : -1;
}

QByteArray Cut(const QByteArray& text) {
    return text.left(MaxLogText);
}

QByteArray InvalidRepeatText(const QByteArray& effective) {
    return Cut("** Invalid repeat command (" + effective + ')');
}

QByteArray RepeatTooDeepText(const QByteArray& effective) {
    return Cut("** Repeat nested deeper than " + QByteArray::number(MaxRepeatNesting) +
               " levels (" + effective + ')');
}

QByteArray CommandRefusal(const ScriptLines& lines, int i, const QByteArray& effective,
                          const QByteArray& stored, bool fromStoredLine) {
    const CommandLine command = ParseCommandLine(effective);
    if (!command.valid) {
        return {};
    }
    if (fromStoredLine && EffectiveLineTooLong(stored)) {
        return Cut("!! Line too long (" + QByteArray::number(UncutEffectiveLength(stored)) +
                   " characters, at most " + QByteArray::number(LineBufferSize - 1) +
                   "), not sent: " + effective);
    }
    if (fromStoredLine) {
        const Unencodable bad = lines.unencodable(i);
        if (bad.position >= 0 && bad.position < effective.size()) {
            return Cut("!! Character " + CodePointText(bad.character).toLatin1() +
                       " is not in Windows-1251, not sent: " + effective);
        }
    }
    const QByteArray data = TranslateEscapes(command.data);
    if (data.size() > MaxRequestData) {
        return Cut("!! Data too long (" + QByteArray::number(data.size()) + " bytes, at most " +
                   QByteArray::number(MaxRequestData) + "), not sent: " + effective);
    }
    const int frameByte = FirstFrameByte(data);
    if (frameByte >= 0) {
        return Cut("!! Data holds the byte 0x" +
                   QByteArray::number(frameByte, 16).toUpper().rightJustified(2, '0') +
                   ", which a frame cannot carry, not sent: " + effective);
    }
    return {};
}

namespace {

using toolkit::tk;

// Waits above this are split into slices, with Cancel checked after each.
constexpr int LongWaitMs = 1000;
constexpr int WaitSliceMs = 100;
// The pause before a command is sent again on request.
constexpr int RetryPauseMs = 500;

// The effective line being interpreted. It exists once for all nesting levels, and every
// RunScriptLines empties it when it returns: after a repeat block has run, the repeat
// line is thereby consumed, while a repeat stopped by Cancel before its first pass is
// left in it and is logged as a comment.
QByteArray LineBuffer;

// How many RunScriptLines calls are under way: 1 for the script itself, one more for each
// repeat block being run.
int CallDepth = 0;

// Where the label lines of the running script lie. Built once when the outermost call
// begins, so finding a repeat's label takes no scan of the lines: a run rewrites only
// increment lines, which start with '+', so the label lines stay where they are.
LabelIndex LabelLines;

// The system's long time format without its time-zone field: the printer clock line shows
// the local date and time as the desktop writes them.
QString LongTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('t')) {
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

QByteArray LocalDateTimeText(const QDateTime& now) {
    const QLocale locale = QLocale::system();
    return ToCp1251(locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(now.time(), LongTimeFormat(locale)));
}

void RunWait(const QByteArray& effective) {
    const WaitLine wait = ParseWaitLine(effective);
    LogLine(wait.logText, LogBlack);
    if (wait.waitMs > LongWaitMs) {
        for (int slice = 0; slice < wait.waitMs / WaitSliceMs; ++slice) {
            tk().waitMs(WaitSliceMs);
            if (CancelRequested) {
                break;
            }
            tk().processEvents();
        }
    } else if (wait.waitMs > 0) {
        tk().waitMs(wait.waitMs);
    }
}

// The clock line becomes the command line for command 61 in the line buffer.
void SetClockLine() {
    const QDateTime now = tk().wallClock();
    LogLine("$$ Set RTC using PC clock: " + LocalDateTimeText(now), LogBlack);
    LineBuffer = ClockCommandLine(now);
}

enum class RepeatOutcome {
    Skipped,  // go to the next line, nothing more for this line
    Ran,      // the block ran (or Cancel stopped it); continue after the label line
};

// The repeat line at index i. On Ran, `labelIndex` is the index of the label line.
RepeatOutcome RunRepeat(ScriptLines& lines, int i, int end, int* labelIndex) {
    const RepeatLine repeat = ParseRepeatLine(LineBuffer);
    if (!repeat.countValid || i >= lines.count() - 1) {
        return RepeatOutcome::Skipped;
    }
    // The block would run at nesting level CallDepth (this line lies inside CallDepth - 1
    // blocks).
    if (CallDepth > MaxRepeatNesting) {
        LogLine(RepeatTooDeepText(LineBuffer), LogRed);
        return RepeatOutcome::Skipped;
    }
    const int found = repeat.labelValid ? LabelLines.find(repeat.label, i, end) : -1;
    if (found < 0) {
        LogLine(InvalidRepeatText(LineBuffer), LogRed);
        return RepeatOutcome::Skipped;
    }
    for (int k = 1; k <= repeat.count; ++k) {
        tk().processEvents();
        if (CancelRequested) {
            break;
        }
        LogLine(Cut("** Repeating " + QByteArray::number(k) + " from " +
                    QByteArray::number(repeat.count) + " for Label \"" + repeat.label + '"'),
                LogBlack);
        RunScriptLines(lines, i + 1, found);
    }
    *labelIndex = found;
    return RepeatOutcome::Ran;
}

// Sends the command of the line in the line buffer, again as long as the operator asks
// for it, and writes the increments back into line i.
void RunCommand(ScriptLines& lines, int i, const QByteArray& stored, bool fromStoredLine) {
    const CommandLine command = ParseCommandLine(LineBuffer);
    if (!command.valid) {
        if (!LineBuffer.isEmpty()) {
            LogLine(Cut("!! " + LineBuffer), LogBlack);
        }
        return;
    }
    // What does not fit the line buffer or one request frame, or what the printer could
    // not take as written, is not sent at all.
    const QByteArray refusal = CommandRefusal(lines, i, LineBuffer, stored, fromStoredLine);
    if (!refusal.isEmpty()) {
        LogLine(refusal, LogRed);
        return;
    }
    const bool increments = command.incrementLine && command.hasComma;
    if (increments) {
        QByteArray why;
        if (!lines.numbersUsed(i, stored, &why)) {
            if (!why.isEmpty()) {
                LogLine(Cut("!! " + why + ", not sent: " + LineBuffer), LogRed);
            }
            CancelRequested = true;
            return;
        }
    }
    const QByteArray data = TranslateEscapes(command.data);
    if (increments) {
        const QByteArray taken = lines.claimNumber(i, command.command, data);
        if (!taken.isEmpty()) {
            LogLine(Cut(taken), LogRed);
            return;
        }
    }
    const QByteArray request = Cut(RequestLogText(command.command, command.data));
    CommandOutcome outcome;
    for (;;) {
        ResponseData[0] = '\0';
        ResponseLength = 0;
        LogLine(request, LogBlue);
        const std::int64_t startNs = Observer ? tk().monotonicNs() : 0;
        ExecFpCommand(command.command, data);
        if (Observer) {
            // Taken at once: window events handled below could start another exchange.
            outcome.exchangeNs = tk().monotonicNs() - startNs;
            outcome.answered = !ExchangeFailed();
            outcome.answer = outcome.answered ? ResponseBytes() : QByteArray();
        }
        LogLine(Cut(ResponseLogText()), ResponseLogColour());
        // Increments follow the printer's own verdict, as they always have: a command that
        // brought no answer may still have reached the printer.
        if (!(ErrorFlags & ErrCommon) && increments) {
            // Worked out from the line as it was read, so a command sent again is
            // incremented once. Text after a TAB stays in the script.
            const QByteArray incremented = ApplyIncrements(stored, command.steps);
            if (incremented != lines.line(i)) {
                lines.replaceLine(i, incremented);
            }
        } else if (increments && (ErrorFlags & ErrCommon)) {
            lines.numberRefused(i, command.command, data);
        }
        tk().processEvents();
        if (!RetryRequested) {
            break;
        }
        RetryRequested = false;
        tk().waitMs(RetryPauseMs);
        if (CancelRequested) {
            // Cancelled during the pause: the command is not sent again.
            break;
        }
    }
    RetryRequested = false;
    if (Observer) {
        outcome.lineIndex = i;
        outcome.command = command.command;
        outcome.sent = data;
        Observer->commandDone(outcome);
    }
}

}  // namespace

void RunScriptLines(ScriptLines& lines, int first, int end) {
    if (CallDepth == 0) {
        LabelLines.build(lines);
    }
    ++CallDepth;
    for (int i = first; i < end; ++i) {
        tk().processEvents();
        if (CancelRequested) {
            break;
        }
        lines.executing(i);
        const int lineIndex = i;
        const QByteArray stored = lines.line(i);
        LineBuffer = EffectiveLine(stored);
        bool fromStoredLine = true;
        switch (ClassifyLine(LineBuffer)) {
            case LineKind::Empty:
            case LineKind::Description:
            case LineKind::Label:
                continue;
            case LineKind::Message:
                tk().messageBox(FromCp1251(MessageText(LineBuffer)), QStringLiteral("Message"),
                                toolkit::Buttons::Ok);
                continue;
            case LineKind::Wait:
                RunWait(LineBuffer);
                continue;
            case LineKind::Clock:
                SetClockLine();
                fromStoredLine = false;
                break;
            case LineKind::Repeat: {
                int labelIndex = i;
                if (RunRepeat(lines, i, end, &labelIndex) == RepeatOutcome::Skipped) {
                    continue;
                }
                // The next line interpreted is the one after the label line.
                i = labelIndex;
                fromStoredLine = false;
                break;
            }
            case LineKind::IncrementCommand:
            case LineKind::Command:
                break;
        }
        RunCommand(lines, lineIndex, stored, fromStoredLine);
        tk().processEvents();
        if (CancelRequested) {
            break;
        }
    }
    LineBuffer.clear();
    if (--CallDepth == 0) {
        LabelLines.clear();
    }
}

void RunScript(ScriptLines& lines, RunHost* host) {
    RunHost none;
    RunHost& h = host ? *host : none;
    if (!Connected) {
        toolkit::ShowError(QStringLiteral("Serial port not open"));
        return;
    }
    CancelRequested = false;
    // A Yes or Repeat given outside this run asks for nothing in it.
    RetryRequested = false;
    h.SetRunControls(true);
    ScriptStartNs = tk().monotonicNs();
    h.SetScriptTimer(true);

    RunScriptLines(lines, 0, lines.count());

    h.SetScriptTimer(false);
    h.ShowElapsed(FormatElapsed("", ScriptElapsedSeconds()));
    if (CancelRequested) {
        LogLine("Script cancelled !!!", LogRed);
        CancelRequested = false;
    }
    LogLine(FormatElapsed("Script execution time ", ScriptElapsedSeconds()), LogBlack);
    h.SetRunControls(false);
}

}  // namespace script
