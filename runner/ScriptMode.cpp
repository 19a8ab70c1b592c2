/*
 * Reads a script source while watching the stop pipe, checks the script and its limits before
 * anything is sent, and runs it on the port with the session as log sink and number claimer.
 * ScriptRun::prepare sets the order: read (unless already read), take a shared ScriptNumbers'
 * bytes, hash, split into tracked lines, check, load limits, then open the numbers. run() attaches
 * any NumberKeeper, runs the script, under a Measurer when limits exist, and finishes the numbers
 * so the next run starts from the changed lines. ScriptNumbers holds either an in-memory copy or,
 * once a keeper exists, the locked file with its keeper.
 */
#include "runner/ScriptMode.h"

#include "runner/ConsoleText.h"
#include "runner/RunSession.h"
#include "runner/StopSignals.h"
#include "script/ScriptFiles.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptLanguage.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "toolkit/Cp1251.h"
#include "toolkit/RegularFile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

namespace runner {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Keeps Cancel set through the start of the run when a signal came before it: the run
// clears CancelRequested as it begins and then sets its controls.
class RunnerHost : public script::RunHost {
public:
    explicit RunnerHost(const RunSession& session) : session_(session) {}
    void SetRunControls(bool running) override {
        if (running && session_.stopped()) {
            CancelRequested = true;
        }
    }

private:
    const RunSession& session_;
};

}  // namespace

ReadOutcome ReadScriptSource(const QString& path, int wakeFd, QByteArray* bytes, QString* error) {
    // Opened without blocking, so that a FIFO without a writer yet leaves the wait to
    // poll, where a signal is seen.
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    // Retried only on EINTR; any other open failure is reported at once and `bytes` is left
    // untouched.
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = QStringLiteral("Cannot open the script file %1: %2").arg(path, SystemError(errno));
        return ReadOutcome::Failed;
    }
    // Cleared only after the open succeeds; on Failed or Stopped `bytes` keeps whatever was read
    // so far.
    bytes->clear();
    ReadOutcome outcome = ReadOutcome::Read;
    char block[65536];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // With no wake descriptor (the stop pipe could not be made) only the file is polled, so a
        // signal cannot cut the wait short. The timeout of -1 waits without end.
        const int polled = ::poll(fds, wakeFd >= 0 ? 2 : 1, -1);
        if (polled < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error =
                QStringLiteral("Cannot read the script file %1: %2").arg(path, SystemError(errno));
            outcome = ReadOutcome::Failed;
            break;
        }
        // The wake pipe is checked before the file, so a pending signal wins even when script data
        // is readable too.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            outcome = ReadOutcome::Stopped;
            break;
        }
        // Any event on the file, POLLHUP included, goes on to read(); a hung-up writer then reads
        // 0 and the read ends as Read.
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n > 0) {
            // Checked before appending, so a source of exactly MaxScriptFileBytes is accepted and
            // one more byte fails; with 96 bytes held and a limit of 100, a 5-byte block fails.
            if (bytes->size() + n > script::MaxScriptFileBytes) {
                *error = QStringLiteral(
                             "Cannot read the script file %1: it holds more than "
                             "the %2 it may have")
                             .arg(path, toolkit::ByteCountText(script::MaxScriptFileBytes));
                outcome = ReadOutcome::Failed;
                break;
            }
            bytes->append(block, n);
            continue;
        }
        if (n == 0) {
            break;
        }
        // EAGAIN comes from the non-blocking descriptor having nothing after all; the loop goes
        // back to poll.
        if (errno == EINTR || errno == EAGAIN) {
            continue;
        }
        *error = QStringLiteral("Cannot read the script file %1: %2").arg(path, SystemError(errno));
        outcome = ReadOutcome::Failed;
        break;
    }
    ::close(fd);
    return outcome;
}

bool ReportCheck(const QString& scriptPath, const QList<script::CheckFinding>& findings,
                 bool strict, std::FILE* err) {
    bool runs = true;
    for (const script::CheckFinding& f : findings) {
        std::fprintf(err, "%s:%d: %s: %s\n", SafeUtf8(scriptPath).constData(), f.lineNumber,
                     f.warning ? "warning" : "error", SafeText(f.text).constData());
        // Stays true only while every finding is a warning and strict is off. Every finding is
        // still printed, and the summary line only when there is at least one.
        runs = runs && f.warning && !strict;
    }
    if (!findings.isEmpty()) {
        std::fprintf(err, "%s\n", script::CheckSummaryText(findings).constData());
    }
    std::fflush(err);
    return runs;
}

bool LoadLimits(const RunOptions& options, const script::ScriptLines& lines, std::FILE* err,
                QList<script::Limit>* limits, bool* found) {
    limits->clear();
    QString path = options.limitsPath;
    // Without --limits a missing NAME.limits means no limits and success with `found` false. A
    // path given with --limits is always read, so its read error is reported.
    if (path.isEmpty()) {
        path = script::LimitsPathFor(options.scriptPath);
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            *found = false;
            return true;
        }
    }
    *found = true;
    script::LimitsFile file;
    QString error;
    if (!script::ReadLimitsFile(path, &file, &error)) {
        std::fprintf(err, "tarvik-run: limits: %s\n", SafeUtf8(error).constData());
        std::fflush(err);
        return false;
    }
    const QList<script::LimitsProblem> problems = script::CheckLimits(file, lines);
    for (const script::LimitsProblem& p : problems) {
        std::fprintf(err, "%s:%d: error: %s\n", SafeUtf8(path).constData(), p.fileLine,
                     SafeText(p.text).constData());
    }
    if (!problems.isEmpty()) {
        // The size is cast for %lld; one problem prints "1 error", two print "2 errors".
        std::fprintf(err, "Limits check: %lld error%s\n", static_cast<long long>(problems.size()),
                     problems.size() == 1 ? "" : "s");
    }
    std::fflush(err);
    *limits = file.limits;
    return problems.isEmpty();
}

// The hooks capture the session by reference, so they are installed just for the run and cleared
// in reverse order afterwards; nothing then calls into the session once it is gone.
void RunScriptOnPort(TrackedScriptLines& lines, RunSession& session) {
    session.setLines(&lines);
    lines.setNumberHooks(
        [&session](int line, int command, const QByteArray& data) {
            return session.claimNumber(line, command, data);
        },
        [&session](int command, const QByteArray& data) { session.numberRefused(command, data); });
    InstallLogSink(&session);
    RunnerHost host(session);
    script::RunScript(lines, &host);
    UninstallLogSink(&session);
    lines.setNumberHooks({}, {});
    session.setLines(nullptr);
}

ScriptNumbers::ScriptNumbers() = default;
ScriptNumbers::~ScriptNumbers() = default;

bool ScriptNumbers::open(const QString& path, const QByteArray& script, bool keep, std::FILE* err,
                         QString* error) {
    // The content is always copied to memory first; the scan below looks for any increment command
    // line.
    memory_ = std::make_unique<script::ScriptFileText>(script);
    bool increments = false;
    for (const QByteArray& line : memory_->lines()) {
        increments = increments || script::ClassifyLine(script::EffectiveLine(line)) ==
                                       script::LineKind::IncrementCommand;
    }
    // Without an increment line there is nothing to keep: only the memory copy stays.
    if (!increments) {
        return true;
    }
    if (!keep) {
        std::fprintf(err,
                     "tarvik-run: --keep-script: the numbers are not kept in %s; its next run "
                     "gives the same numbers again\n",
                     SafeUtf8(path).constData());
        std::fflush(err);
        return true;
    }
    file_ = std::make_unique<script::KeptScriptFile>();
    // On failure the memory copy stays, so bytes() still gives the script as read, and the caller
    // ends setup with ExitUsage.
    if (!file_->open(path, script::MaxScriptFileBytes, error)) {
        *error += QStringLiteral(" (--keep-script runs it without keeping them)");
        file_.reset();
        return false;
    }
    // From here on bytes() comes from the locked file.
    memory_.reset();
    keeper_ = std::make_unique<script::NumberKeeper>(*file_);
    return true;
}

QByteArray ScriptNumbers::bytes() const {
    // The file takes precedence over the memory copy; before open() both are empty and the result
    // is empty.
    return file_ ? file_->text().bytes() : memory_ ? memory_->bytes() : QByteArray();
}

bool ScriptNumbers::finish(const QList<QByteArray>& lines, QString* error) {
    if (keeper_) {
        return keeper_->finish(error);
    }
    if (memory_) {
        // Only the lines both lists share are compared; extra lines on either side are left as
        // they are.
        for (int i = 0; i < std::min<int>(memory_->lineCount(), lines.size()); ++i) {
            if (memory_->line(i) != lines[i]) {
                memory_->replaceLine(i, lines[i]);
            }
        }
    }
    return true;
}

bool ScriptRun::prepare(RunSession& session, RunSummary& summary) {
    summary.script = options_.scriptPath;
    // A station loop that read the script once passes scriptRead, and the read is skipped.
    if (!scriptRead_) {
        QString error;
        switch (ReadScriptSource(options_.scriptPath, StopSignals::wakeFd(), &script_, &error)) {
            case ReadOutcome::Read:
                break;
            case ReadOutcome::Failed:
                session.setupFailed(error, ExitScriptError);
                return false;
            case ReadOutcome::Stopped:
                // The stop carries the signal that woke the read, SIGINT or SIGTERM.
                session.stop(StopSignals::pending());
                return false;
        }
    }
    if (numbers_) {
        // A station's next printer: the script as the last one left it.
        script_ = numbers_->bytes();
    }
    // The hash is taken of the content that actually runs, after the shared numbers replaced it.
    summary.scriptSha256 =
        QString::fromLatin1(QCryptographicHash::hash(script_, QCryptographicHash::Sha256).toHex());
    lines_ = std::make_unique<TrackedScriptLines>(script::SplitScriptLines(script_));
    const QList<script::CheckFinding> findings = script::CheckScript(*lines_);
    if (!ReportCheck(options_.scriptPath, findings, options_.strict, err_)) {
        // The refusals follow the same rule as ReportCheck: errors always, warnings only with
        // strict. lineNumber is 1-based, stored() 0-based.
        for (const script::CheckFinding& f : findings) {
            if (!f.warning || options_.strict) {
                session.addRefusal(f.lineNumber, lines_->stored(f.lineNumber - 1), f.text);
            }
        }
        session.setupFailed(
            QStringLiteral("the script has lines that cannot run; nothing was sent"),
            ExitScriptError, false);
        return false;
    }
    if (!LoadLimits(options_, *lines_, err_, &limits_, &hasLimits_)) {
        session.setupFailed(QStringLiteral("the limits do not fit the script; nothing was sent"),
                            ExitScriptError);
        return false;
    }
    session.setHasLimits(hasLimits_);
    // Opened once only: on the second pass below numbers_ is already set, so the recursion goes at
    // most one level deep.
    if (!numbers_) {
        QString error;
        if (!ownNumbers_.open(options_.scriptPath, script_, !options_.keepScript, err_, &error)) {
            session.setupFailed(error, ExitUsage);
            return false;
        }
        numbers_ = &ownNumbers_;
        if (ownNumbers_.keeper() && ownNumbers_.bytes() != script_) {
            // Changed between its reading and its locking: the locked content runs.
            scriptRead_ = true;
            return prepare(session, summary);
        }
    }
    return true;
}

QString ScriptRun::subject(const RunSummary& summary) const {
    return QStringLiteral("script %1, SHA-256 %2").arg(options_.scriptPath, summary.scriptSha256);
}

void ScriptRun::run(RunSession& session, RunOutputs&, RunSummary&) {
    script::NumberKeeper* keeper = numbers_ ? numbers_->keeper() : nullptr;
    if (keeper) {
        keeper->start();
        lines_->setKeeper(keeper);
    }
    // Both branches make the same call; the Measurer only lives for as long as the run.
    if (hasLimits_) {
        script::Measurer measurer(limits_, 0, &session);
        RunScriptOnPort(*lines_, session);
    } else {
        RunScriptOnPort(*lines_, session);
    }
    // The keeper is detached before its failure is read, so the lines no longer write through it.
    lines_->setKeeper(nullptr);
    if (!lines_->keepFailure().isEmpty()) {
        session.printError(lines_->keepFailure());
        session.raiseStatus(ExitUsage);
    }
    QString error;
    // The numbers are finished even after a keep failure; either problem raises the status to
    // ExitUsage.
    if (numbers_ && !numbers_->finish(lines_->lines(), &error)) {
        session.printError(error);
        session.raiseStatus(ExitUsage);
    }
}

void ScriptRun::count(const RunSession& session, RunSummary& summary) const {
    RunMode::count(session, summary);
    // lines_ exists only when prepare got as far as splitting the script.
    if (lines_) {
        summary.numbers = lines_->numbers();
    }
    const RunSummary& counts = session.counts();
    summary.hasLimits = counts.hasLimits;
    if (!counts.hasLimits) {
        return;
    }
    summary.measured = counts.measured;
    summary.measurementsFailed = counts.measurementsFailed;
    summary.marginal = counts.marginal;
    summary.details.insert(QStringLiteral("measurements"),
                           script::MeasurementsJson(session.measurements()));
    // "measurements_not_listed" appears only when the session dropped at least one measurement.
    if (session.measurementsDropped() > 0) {
        summary.details.insert(QStringLiteral("measurements_not_listed"),
                               session.measurementsDropped());
    }
}

}  // namespace runner
