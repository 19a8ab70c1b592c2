#pragma once

// Runs a script against the printer: command lines through ExecFpCommand with a request
// and a response line in the results log, waits, repeat blocks, the printer clock,
// operator messages, and increments written back into the script.
//
// Everything runs on the user-interface thread; window events are handled between steps
// and while waiting, so Cancel (CancelRequested) is seen during a run.

#include "script/ScriptFiles.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVector>
#include <cstdint>

namespace script {

// The lines a run works on: the editor's own lines, so that an incremented line shows at
// once, or a copy (a selection run).
class ScriptLines {
public:
    virtual ~ScriptLines() = default;
    virtual int count() const = 0;
    // Line i as Windows-1251 bytes, without its line end.
    virtual QByteArray line(int i) const = 0;
    virtual void replaceLine(int i, const QByteArray& text) = 0;
    // The first character of line i that has no Windows-1251 byte (line() shows it as
    // '?'); none by default, as for lines that were bytes from the start.
    virtual Unencodable unencodable(int /*i*/) const { return {}; }
    // Line i is about to be interpreted (the window marks it in the editor).
    virtual void executing(int /*i*/) {}
    // Line i, an increment line, is about to send the number `data` (as sent) with
    // `command`: empty to send it, or the red line logged instead when the number may not
    // be given (another station has given it). Nothing is refused by default.
    virtual QByteArray claimNumber(int /*i*/, int /*command*/, const QByteArray& /*data*/) {
        return {};
    }
    // The printer refused the number of line i (its answer has the common error bit), so
    // the number was not used.
    virtual void numberRefused(int /*i*/, int /*command*/, const QByteArray& /*data*/) {}
    // Line i, an increment line stored as `stored`, is about to send its command: from now
    // on its numbers count as used, so lines kept in a file are kept there first. False
    // stops the run with the command unsent; a non-empty `why` is logged in red.
    virtual bool numbersUsed(int /*i*/, const QByteArray& /*stored*/, QByteArray* /*why*/) {
        return true;
    }
};

// Lines held in memory.
class PlainScriptLines : public ScriptLines {
public:
    PlainScriptLines() = default;
    explicit PlainScriptLines(QList<QByteArray> lines) : lines_(std::move(lines)) {}
    // Lines taken from the editor, with what each holds that has no Windows-1251 byte.
    PlainScriptLines(QList<QByteArray> lines, QList<Unencodable> unencodable)
        : lines_(std::move(lines)), unencodable_(std::move(unencodable)) {}

    int count() const override { return static_cast<int>(lines_.size()); }
    QByteArray line(int i) const override { return lines_.value(i); }
    void replaceLine(int i, const QByteArray& text) override;
    Unencodable unencodable(int i) const override { return unencodable_.value(i); }
    const QList<QByteArray>& lines() const { return lines_; }

private:
    QList<QByteArray> lines_;
    QList<Unencodable> unencodable_;
};

// The window's side of a run. Every call has a default that does nothing.
class RunHost {
public:
    virtual ~RunHost() = default;
    // Before the lines run (true): Connect off, Cancel on, Load Script off; after (false):
    // the reverse.
    virtual void SetRunControls(bool /*running*/) {}
    // The timer that shows the elapsed time while the lines run.
    virtual void SetScriptTimer(bool /*on*/) {}
    // The final elapsed time, a text of FormatElapsed.
    virtual void ShowElapsed(const QByteArray& /*text*/) {}
};

// A command line as it ran, told once its last response line is logged (after the retries
// the operator asked for): what measurements of the printer's answers are worked out from.
struct CommandOutcome {
    int lineIndex = -1;           // the index in the run's lines of the line that sent it
    int command = 0;              // the command number sent
    QByteArray sent;              // the data as sent, escapes replaced
    bool answered = false;        // the last exchange brought a valid answer of its own
    QByteArray answer;            // its data (ResponseData); empty without an answer
    std::int64_t exchangeNs = 0;  // how long the last exchange took
};

// What watches the commands of a run. Installed beside a run; none by default, and then a
// run does exactly what it does without one.
class CommandObserver {
public:
    virtual ~CommandObserver() = default;
    virtual void commandDone(const CommandOutcome& outcome) = 0;
};
// Installing does not take ownership; nullptr removes it.
void InstallCommandObserver(CommandObserver* observer);

// When the current (or last) run started, on the toolkit's monotonic clock.
extern std::int64_t ScriptStartNs;
// Seconds since ScriptStartNs.
double ScriptElapsedSeconds();

// The request, response, comment and repeat texts hold at most this many bytes.
constexpr int MaxLogText = 255;

// Repeat blocks nest at most this deep; a repeat line that would open a deeper block is
// refused with a red line and the run goes on with the next line.
constexpr int MaxRepeatNesting = 1000;

// Where the label lines of a script lie: the indexes of every stored line that starts
// with ':', by its whole text, in ascending order.
class LabelIndex {
public:
    void build(const ScriptLines& lines);
    void clear() { at_.clear(); }
    // The first label line of `label` from index `from` up to `end` - 1; -1 when none.
    int find(const QByteArray& label, int from, int end) const;

private:
    QHash<QByteArray, QVector<int>> at_;
};

// A text cut to MaxLogText bytes.
QByteArray Cut(const QByteArray& text);

// The red lines of a repeat line (its effective line) that cannot run: its label line is
// missing or its label invalid, or it would open a block deeper than MaxRepeatNesting.
QByteArray InvalidRepeatText(const QByteArray& effective);
QByteArray RepeatTooDeepText(const QByteArray& effective);

// The red line logged in place of sending the command line `effective` (line i of
// `lines`, stored as `stored`; `fromStoredLine` false for a line the interpreter made,
// the clock's command): too long for the line buffer, a character Windows-1251 lacks,
// data too long for a frame or holding a byte a frame cannot carry. Empty when the line
// can be sent, or is no command at all.
QByteArray CommandRefusal(const ScriptLines& lines, int i, const QByteArray& effective,
                          const QByteArray& stored, bool fromStoredLine);

// Interprets lines first to end-1 of `lines`. Repeat blocks run through nested calls.
void RunScriptLines(ScriptLines& lines, int first, int end);

// A whole run: refuses when the port is not connected; otherwise clears CancelRequested
// and RetryRequested (a Yes given before the run asks for nothing in it),
// runs every line, and closes the log with "Script cancelled !!!" (when cancelled) and the
// execution time. `host` (may be null) gets the window's part.
void RunScript(ScriptLines& lines, RunHost* host = nullptr);

}  // namespace script
