#include "runner/Runner.h"

#include "link/LinkTrace.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "runner/AuditMode.h"
#include "runner/ConsoleText.h"
#include "runner/DumpMode.h"
#include "runner/PortSetup.h"
#include "runner/RunOutputs.h"
#include "runner/RunSession.h"
#include "runner/ScriptMode.h"
#include "runner/StopSignals.h"
#include "script/ScriptFiles.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Version.h"

#include <unistd.h>
#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <chrono>
#include <csignal>
#include <memory>

namespace runner {

namespace {

// What a run needs besides its options: where it prints, and the script once read (a
// station reads it once for every printer).
struct RunContext {
    RunOptions options;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool colour = false;
    StopSignals* stopSignals = nullptr;
    QByteArray script;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintLine(std::FILE* f, const QString& text) {
    std::fprintf(f, "tarvik-run: %s\n", SafeUtf8(text).constData());
    std::fflush(f);
}

bool StopPending() {
    return StopSignals::pending() != 0;
}

// One run of a mode on one printer: outputs opened (`tag` in their names), what the mode
// needs read and checked, the port opened (waiting up to `waitMs` for it), the mode's work,
// its summary and report. Returns the exit status.
int RunOnce(RunContext& ctx, RunMode& mode, const QString& tag, int waitMs) {
    const RunOptions& options = ctx.options;
    RunSession session(options, ctx.out, ctx.err, ctx.colour);
    QObject::connect(ctx.stopSignals, &StopSignals::stopRequested, &session, &RunSession::stop);
    RunOutputs outputs;
    QString error;
    if (!outputs.open(options, tag, &error)) {
        session.printError(error);
        return ExitUsage;
    }
    session.setOutputs(&outputs);
    RunnerToolkit runnerToolkit(session);
    toolkit::install(&runnerToolkit);
    const auto started = std::chrono::steady_clock::now();
    RunReport& report = session.report();
    report.started = QDateTime::currentDateTime();
    report.port = options.port;
    report.baud = options.baud;
    RunSummary summary;
    summary.port = options.port;
    summary.stableName = StableName(options.port);
    summary.baud = options.baud;
    summary.station = options.station;
    summary.host = QSysInfo::machineHostName();
    summary.version = QString::fromLatin1(toolkit::VersionText());

    auto finish = [&]() {
        session.finishRecords();
        mode.count(session, summary);
        summary.seconds = SecondsSince(started);
        summary.exit = session.exitStatus();
        QStringList errors;
        // The trace holds this run's traffic: a write to it that failed fails the run.
        const QString traceError = SyncLinkTrace();
        if (!traceError.isEmpty()) {
            errors.append(traceError);
            summary.exit = std::max<int>(summary.exit, ExitUsage);
        }
        report.seconds = summary.seconds;
        report.summary = summary;
        outputs.finish(report, &errors);
        summary.exit = report.summary.exit;
        for (const QString& e : errors) {
            session.printError(e);
        }
        PrintLine(ctx.err, QString::fromLatin1(SummaryLine(summary)) +
                               QStringLiteral(", exit %1").arg(summary.exit));
        toolkit::install(nullptr);
        return summary.exit;
    };

    if (!mode.prepare(session, summary)) {
        return finish();
    }

    // The device, and the stable name it goes by (the port given, when that is a link).
    const QString devicePath = QFileInfo(options.port).canonicalFilePath();
    PrintLine(ctx.err, QStringLiteral("version %1; port %2%3 at %4 bit/s; %5")
                           .arg(summary.version, devicePath.isEmpty() ? options.port : devicePath,
                                summary.stableName.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" (%1)").arg(summary.stableName))
                           .arg(options.baud)
                           .arg(mode.subject(summary)));
    if (options.port.isEmpty()) {
        session.setupFailed(QStringLiteral("no port saved by the window: give one with --port"),
                            ExitLinkFailed);
        return finish();
    }

    SerialDevice device;
    InstallPortDevice(&device);
    session.setQuiet(true);
    const bool opened = OpenPrinterPort(device, options, waitMs, StopPending, &error);
    session.setQuiet(false);
    if (!opened) {
        if (StopPending()) {
            session.stop(StopSignals::pending());
        } else {
            session.setupFailed(error, ExitLinkFailed);
        }
        InstallPortDevice(nullptr);
        return finish();
    }
    device.setLostHandler([&session](const QString& reason) { session.portLost(reason); });
    Connected = true;
    mode.run(session, outputs, summary);
    Connected = false;
    device.setLostHandler({});
    device.close();
    InstallPortDevice(nullptr);
    return finish();
}

// Printer after printer until a signal: the highest status of the runs.
int StationLoop(RunContext& ctx) {
    QString error;
    switch (ReadScriptSource(ctx.options.scriptPath, StopSignals::wakeFd(), &ctx.script, &error)) {
        case ReadOutcome::Read:
            break;
        case ReadOutcome::Failed:
            PrintLine(ctx.err, error);
            return ExitScriptError;
        case ReadOutcome::Stopped:
            return ExitStopped;
    }
    {
        const script::PlainScriptLines lines(script::SplitScriptLines(ctx.script));
        if (!ReportCheck(ctx.options.scriptPath, script::CheckScript(lines), ctx.options.strict,
                         ctx.err)) {
            return ExitScriptError;
        }
        QList<script::Limit> limits;
        bool found = false;
        if (!LoadLimits(ctx.options, lines, ctx.err, &limits, &found)) {
            return ExitScriptError;
        }
    }
    // Every output path is checked once before the first printer.
    for (const auto& [option, path] : ctx.options.outputPaths()) {
        if (!CheckOutputPath(TaggedPath(path, QStringLiteral("0")), &error)) {
            PrintLine(ctx.err, option + QStringLiteral(": ") + error);
            return ExitUsage;
        }
    }
    int worst = ExitPassed;
    // A printer that has come must answer within this time.
    const int readyMs = std::max(ctx.options.waitPortSeconds, 30) * 1000;
    for (int count = 1;; ++count) {
        PrintLine(ctx.err, QStringLiteral("waiting for a printer on %1").arg(ctx.options.port));
        if (!WaitForPath(ctx.options.port, true, -1, StopPending)) {
            break;
        }
        const QString tag =
            QStringLiteral("%1-%2")
                .arg(count, 4, 10, QLatin1Char('0'))
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddTHHmmss")));
        ScriptRun script(ctx.options, ctx.err, true, ctx.script);
        const int status = RunOnce(ctx, script, tag, readyMs);
        if (status == ExitUsage) {
            // Printers tested without a record are printers not tested.
            PrintLine(ctx.err, QStringLiteral("printer %1: its records could not be written; "
                                              "the station stops")
                                   .arg(count));
            return ExitUsage;
        }
        worst = std::max(worst, status);
        if (StopPending()) {
            break;
        }
        PrintLine(ctx.err, QStringLiteral("printer %1 done (exit %2); waiting for it to go away")
                               .arg(count)
                               .arg(status));
        if (!WaitForPath(ctx.options.port, false, -1, StopPending)) {
            break;
        }
    }
    return worst;
}

}  // namespace

int RunTarvik(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    RunContext ctx;
    ctx.out = out;
    ctx.err = err;
    QString error;
    if (!ParseRunOptions(arguments, &ctx.options, &error)) {
        std::fprintf(err, "tarvik-run: %s\nTry tarvik-run --help.\n", qPrintable(error));
        return ExitUsage;
    }
    if (ctx.options.help) {
        std::fputs(qPrintable(HelpText()), out);
        return ExitPassed;
    }
    if (ctx.options.version) {
        std::fprintf(out, "tarvik-run %s\n", toolkit::VersionText());
        return ExitPassed;
    }
    if (ctx.options.listPorts) {
        std::fputs(PortListing().toUtf8().constData(), out);
        return ExitPassed;
    }
    // A reader of standard output that goes away must not end the run before the report
    // is written.
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals stopSignals;
    ctx.stopSignals = &stopSignals;

    if (ctx.options.check) {
        QByteArray bytes;
        switch (ReadScriptSource(ctx.options.scriptPath, StopSignals::wakeFd(), &bytes, &error)) {
            case ReadOutcome::Read:
                break;
            case ReadOutcome::Failed:
                PrintLine(err, error);
                return ExitScriptError;
            case ReadOutcome::Stopped:
                return ExitStopped;
        }
        const script::PlainScriptLines lines(script::SplitScriptLines(bytes));
        const QList<script::CheckFinding> findings = script::CheckScript(lines);
        const bool runs = ReportCheck(ctx.options.scriptPath, findings, ctx.options.strict, err);
        if (findings.isEmpty()) {
            std::fprintf(err, "%s\n", script::CheckSummaryText(findings).constData());
        }
        QList<script::Limit> limits;
        bool found = false;
        const bool fits = LoadLimits(ctx.options, lines, err, &limits, &found);
        if (fits && found) {
            std::fprintf(err, "Limits check: %lld limits fit the script\n",
                         static_cast<long long>(limits.size()));
        }
        return runs && fits ? ExitPassed : ExitScriptError;
    }

    ctx.colour = ctx.options.colour == ColourMode::Always;
    if (ctx.options.colour == ColourMode::Auto) {
        const QByteArray term = qgetenv("TERM");
        ctx.colour =
            ::isatty(::fileno(out)) && qEnvironmentVariableIsEmpty("NO_COLOR") && term != "dumb";
    }
    ResolvePortAndSpeed(&ctx.options);
    if (!CheckDistinctFiles(ctx.options, &error)) {
        PrintLine(err, error);
        return ExitUsage;
    }
    if (!ctx.options.tracePath.isEmpty() && !StartLinkTrace(ctx.options.tracePath, &error)) {
        PrintLine(err, error);
        return ExitUsage;
    }
    int status = ExitPassed;
    if (ctx.options.stationLoop) {
        status = StationLoop(ctx);
    } else {
        std::unique_ptr<RunMode> mode;
        switch (ctx.options.mode) {
            case RunOptions::Mode::Script:
                mode = std::make_unique<ScriptRun>(ctx.options, err, false, ctx.script);
                break;
            case RunOptions::Mode::Audit:
                mode = std::make_unique<AuditRun>(ctx.options, out);
                break;
            case RunOptions::Mode::Dump:
                mode = std::make_unique<DumpRun>(ctx.options, out);
                break;
        }
        status = RunOnce(ctx, *mode, QString(), ctx.options.waitPortSeconds * 1000);
    }
    const QString traceError = SyncLinkTrace();
    StopLinkTrace();
    if (!traceError.isEmpty() && status != ExitUsage) {
        PrintLine(err, traceError);
        status = ExitUsage;
    }
    return status;
}

}  // namespace runner
