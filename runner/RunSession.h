#pragma once

// One script run without a window: the results log printed line by line, the answers the
// window's message boxes would get (operator messages, the retry question), stopping on a
// signal, and the record of every command for the report and the exit status.

#include "runner/JUnitReport.h"
#include "runner/RunOptions.h"
#include "runner/RunOutputs.h"
#include "script/Measurements.h"
#include "script/NumberKeeper.h"
#include "script/ScriptInterpreter.h"
#include "state/LogOutput.h"
#include "toolkit/SystemToolkit.h"

#include <QObject>
#include <algorithm>
#include <cstdio>
#include <functional>

class QEventLoop;
class QSocketNotifier;

namespace runner {

// The script's lines, noting which line the interpreter read last: that is the line of
// the command it is about to send.
class TrackedScriptLines : public script::ScriptLines {
public:
    explicit TrackedScriptLines(QList<QByteArray> lines) : lines_(std::move(lines)) {}
    int count() const override { return static_cast<int>(lines_.size()); }
    QByteArray line(int i) const override {
        lastRead_ = i;
        return lines_.value(i);
    }
    void replaceLine(int i, const QByteArray& text) override;
    // Records the number given and, with a keeper, keeps it in the script file first.
    bool numbersUsed(int i, const QByteArray& stored, QByteArray* why) override;
    int lastRead() const { return lastRead_; }
    QByteArray stored(int i) const { return lines_.value(i); }
    const QList<QByteArray>& lines() const { return lines_; }

    // Where the numbers are kept; none: in these lines only.
    void setKeeper(script::NumberKeeper* keeper) { keeper_ = keeper; }
    // The numbers given so far, in order: sent, and not refused by the printer.
    const QList<RunSummary::Number>& numbers() const { return numbers_; }
    // Why a number could not be kept (the run stopped there); empty when none failed.
    const QString& keepFailure() const { return keepFailure_; }

    // Where the numbers of increment lines are claimed and given back.
    using ClaimNumber = std::function<QByteArray(int line, int command, const QByteArray& data)>;
    using NumberRefused = std::function<void(int command, const QByteArray& data)>;
    void setNumberHooks(ClaimNumber claim, NumberRefused refused) {
        claim_ = std::move(claim);
        refused_ = std::move(refused);
    }
    // A number the line refused is not sent, and one the printer refused is given back:
    // neither is among the numbers given.
    QByteArray claimNumber(int i, int command, const QByteArray& data) override {
        QByteArray refusal = claim_ ? claim_(i + 1, command, data) : QByteArray();
        if (!refusal.isEmpty()) {
            forgetNumber(i);
        }
        return refusal;
    }
    void numberRefused(int i, int command, const QByteArray& data) override {
        forgetNumber(i);
        if (refused_) {
            refused_(command, data);
        }
    }

private:
    // Takes back the number of line `i` just given.
    void forgetNumber(int i) {
        if (!numbers_.isEmpty() && numbers_.last().line == i + 1) {
            numbers_.removeLast();
        }
    }

    QList<QByteArray> lines_;
    mutable int lastRead_ = -1;
    ClaimNumber claim_;
    NumberRefused refused_;
    script::NumberKeeper* keeper_ = nullptr;
    QList<RunSummary::Number> numbers_;
    QString keepFailure_;
};

// The most measurements a run keeps for its summary; the report and the log get every one.
constexpr int MaxKeptMeasurements = 100000;

class RunSession : public QObject, public LogSink, public script::MeasurementSink {
    Q_OBJECT
public:
    // `out` gets the log lines and operator messages, `err` the questions and errors;
    // `inputFd` is read for Enter after an operator message.
    RunSession(const RunOptions& options, std::FILE* out, std::FILE* err, bool colour,
               int inputFd = 0);
    ~RunSession() override;

    void setLines(const TrackedScriptLines* lines) { lines_ = lines; }
    // Where the log lines and the test cases go besides the terminal.
    void setOutputs(RunOutputs* outputs) { outputs_ = outputs; }
    // Where each command line goes as soon as it is answered (the results database).
    void setRecorder(class RunRecorder* recorder) { recorder_ = recorder; }

    void appendLine(const QByteArray& line, LogColour colour) override;

    // The measurements of a script with limits: each goes to the report and the counts
    // and is kept for the summary; its log line (and a critical stop's) follows.
    void measured(const script::Measurement& m) override;
    void criticalStop(const script::Measurement& m) override;
    // The run has limits (its summary counts measurements, and lists them).
    void setHasLimits(bool has) { counts_.hasLimits = has; }
    // The measurements made so far, in order: the first MaxKeptMeasurements of them.
    const QList<script::Measurement>& measurements() const { return measurements_; }
    // Measurements made beyond MaxKeptMeasurements (counted, not kept).
    int measurementsDropped() const { return measurementsDropped_; }
    // Told every measurement as it is made, before its log line (a results database).
    void setMeasurementListener(std::function<void(const script::Measurement&)> listener) {
        measurementListener_ = std::move(listener);
    }

    // The message boxes the interpreter and the exchange show.
    toolkit::Answer messageBox(const QString& text, const QString& title, toolkit::Buttons buttons);
    // The run is about to wait (a script's wait, an operator's message, a pause): the
    // record's lines so far are committed first.
    void beforeWait();

    // While the printer is only being asked whether it is there: the retry question is
    // answered No without a word.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // The number an increment line is about to send, claimed in the line database: empty
    // to send it, else the red line the interpreter logs instead (the run then fails).
    QByteArray claimNumber(int lineNumber, int command, const QByteArray& data);
    // The printer refused a number: it is given back.
    void numberRefused(int command, const QByteArray& data);
    // A line the check found that cannot run, recorded as the run would record it.
    void addRefusal(int lineNumber, const QByteArray& storedLine, const QByteArray& text);

    // SIGINT or SIGTERM: the run stops as Cancel stops it.
    void stop(int signal);
    bool stopped() const { return stopped_; }
    // The port went away: the run stops; nothing more can be sent.
    void portLost(const QString& reason);
    // The run could not start (script unreadable, port not opened) with this status; the
    // report shows it as an error case unless the cases already say why (`asCase` false).
    void setupFailed(const QString& error, ExitStatus status, bool asCase = true);

    RunReport& report() { return report_; }
    // The command being recorded goes to the report; the counts are final.
    void finishRecords();
    // The counts of the summary (sent, passed, failed, without answer).
    const RunSummary& counts() const { return counts_; }
    int exitStatus() const;
    // A mode's own verdict on the run: the exit status is at least `status`.
    void raiseStatus(int status) { commandStatus_ = std::max(commandStatus_, status); }

    // Prints an error of the runner itself on `err`.
    void printError(const QString& text);

private:
    void waitForEnter();
    void readInput();
    void record(const QByteArray& cp1251Line, LogColour colour);
    void startRecord(CommandRecord command);
    void flushRecord();

    RunOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    bool colour_;
    int inputFd_;
    const TrackedScriptLines* lines_ = nullptr;
    RunOutputs* outputs_ = nullptr;
    class RunRecorder* recorder_ = nullptr;
    int records_ = 0;       // command lines recorded so far
    int claimRefused_ = 0;  // the next red line is a number not given: the run's status

    RunReport report_;
    // The command line being recorded; it goes to the report once the next one starts
    // (a retry still adds to it), so only one record is held however long the run.
    CommandRecord current_;
    bool hasCurrent_ = false;
    RunSummary counts_;
    int commandStatus_ = ExitPassed;
    int setupStatus_ = ExitPassed;
    bool stopped_ = false;
    bool portLost_ = false;
    bool quiet_ = false;
    // The next log line is a measurement's (or a critical stop's): one line, no refusal.
    bool measurementLine_ = false;
    QList<script::Measurement> measurements_;
    int measurementsDropped_ = 0;
    std::function<void(const script::Measurement&)> measurementListener_;

    bool inCommand_ = false;     // a request line was logged, its response not yet
    bool retryPending_ = false;  // the retry question was answered Yes
    int retriesUsed_ = 0;        // for the current command line
    std::int64_t commandStartNs_ = 0;

    QSocketNotifier* input_ = nullptr;
    QEventLoop* waiting_ = nullptr;
    int enterPresses_ = 0;  // line ends read and not yet used by a prompt
    bool inputClosed_ = false;
};

// The toolkit a run installs: real clocks and the event loop, message boxes answered by
// the session.
class RunnerToolkit : public toolkit::SystemToolkit {
public:
    explicit RunnerToolkit(RunSession& session) : session_(session) {}
    toolkit::Answer messageBox(const QString& text, const QString& title,
                               toolkit::Buttons buttons) override {
        session_.beforeWait();
        return session_.messageBox(text, title, buttons);
    }
    void waitMs(int ms) override {
        session_.beforeWait();
        toolkit::SystemToolkit::waitMs(ms);
    }

private:
    RunSession& session_;
};

}  // namespace runner
