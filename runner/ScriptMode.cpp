#include "runner/ScriptMode.h"

#include "runner/ConsoleText.h"
#include "runner/RunSession.h"
#include "runner/StopSignals.h"
#include "script/ScriptFiles.h"
#include "script/ScriptInterpreter.h"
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
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = QStringLiteral("Cannot open the script file %1: %2").arg(path, SystemError(errno));
        return ReadOutcome::Failed;
    }
    bytes->clear();
    ReadOutcome outcome = ReadOutcome::Read;
    char block[65536];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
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
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            outcome = ReadOutcome::Stopped;
            break;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n > 0) {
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
        std::fprintf(err, "Limits check: %lld error%s\n", static_cast<long long>(problems.size()),
                     problems.size() == 1 ? "" : "s");
    }
    std::fflush(err);
    *limits = file.limits;
    return problems.isEmpty();
}

QJsonArray MeasurementsJson(const QList<script::Measurement>& measurements) {
    QJsonArray list;
    auto number = [](const QByteArray& text) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return text.isEmpty() ? QJsonValue() : ok ? QJsonValue(v) : QJsonValue(FromCp1251(text));
    };
    for (const script::Measurement& m : measurements) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), FromCp1251(m.name));
        o.insert(QStringLiteral("line"), m.scriptLine);
        o.insert(QStringLiteral("pass"), m.pass);
        o.insert(QStringLiteral("value"),
                 m.hasValue ? QJsonValue(FromCp1251(m.value)) : QJsonValue());
        o.insert(QStringLiteral("unit"), FromCp1251(m.unit));
        o.insert(QStringLiteral("low"), number(m.low));
        o.insert(QStringLiteral("high"), number(m.high));
        if (!m.expected.isEmpty()) {
            o.insert(QStringLiteral("expected"), FromCp1251(m.expected));
        }
        o.insert(QStringLiteral("outcome"), QLatin1String(script::OutcomeKey(m.outcome)));
        o.insert(QStringLiteral("critical"), m.critical);
        list.append(o);
    }
    return list;
}

void RunScriptOnPort(TrackedScriptLines& lines, RunSession& session) {
    session.setLines(&lines);
    InstallLogSink(&session);
    RunnerHost host(session);
    script::RunScript(lines, &host);
    UninstallLogSink(&session);
    session.setLines(nullptr);
}

bool ScriptRun::prepare(RunSession& session, RunSummary& summary) {
    summary.script = options_.scriptPath;
    if (!scriptRead_) {
        QString error;
        switch (ReadScriptSource(options_.scriptPath, StopSignals::wakeFd(), &script_, &error)) {
            case ReadOutcome::Read:
                break;
            case ReadOutcome::Failed:
                session.setupFailed(error, ExitScriptError);
                return false;
            case ReadOutcome::Stopped:
                session.stop(StopSignals::pending());
                return false;
        }
    }
    summary.scriptSha256 =
        QString::fromLatin1(QCryptographicHash::hash(script_, QCryptographicHash::Sha256).toHex());
    lines_ = std::make_unique<TrackedScriptLines>(script::SplitScriptLines(script_));
    const QList<script::CheckFinding> findings = script::CheckScript(*lines_);
    if (!ReportCheck(options_.scriptPath, findings, options_.strict, err_)) {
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
    return true;
}

QString ScriptRun::subject(const RunSummary& summary) const {
    return QStringLiteral("script %1, SHA-256 %2").arg(options_.scriptPath, summary.scriptSha256);
}

void ScriptRun::run(RunSession& session, RunOutputs&, RunSummary&) {
    if (!hasLimits_) {
        RunScriptOnPort(*lines_, session);
        return;
    }
    script::Measurer measurer(limits_, 0, &session);
    RunScriptOnPort(*lines_, session);
}

void ScriptRun::count(const RunSession& session, RunSummary& summary) const {
    RunMode::count(session, summary);
    const RunSummary& counts = session.counts();
    summary.hasLimits = counts.hasLimits;
    if (!counts.hasLimits) {
        return;
    }
    summary.measured = counts.measured;
    summary.measurementsFailed = counts.measurementsFailed;
    summary.marginal = counts.marginal;
    summary.details.insert(QStringLiteral("measurements"),
                           MeasurementsJson(session.measurements()));
    if (session.measurementsDropped() > 0) {
        summary.details.insert(QStringLiteral("measurements_not_listed"),
                               session.measurementsDropped());
    }
}

}  // namespace runner
