#include "runner/Runner.h"

#include "link/LinkTrace.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "records/RecordQueries.h"
#include "runner/AuditMode.h"
#include "runner/ConsoleText.h"
#include "runner/DumpMode.h"
#include "runner/PortSetup.h"
#include "runner/PortWatch.h"
#include "runner/RunOutputs.h"
#include "runner/RunRecorder.h"
#include "runner/RunSession.h"
#include "runner/ScriptMode.h"
#include "runner/StopSignals.h"
#include "runner/UnitIdentity.h"
#include "script/ScriptFiles.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Version.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <chrono>
#include <csignal>
#include <functional>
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
    RunRecorder recorder;
    // A station's runs: the tag of a run's file names once its unit is known (it claims
    // the names, so no other run's files are ever overwritten).
    std::function<QString(const QString& unitId)> stationTag;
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
    bool outputsOpen = false;
    bool outputsFailed = false;
    if (!ctx.stationTag) {
        if (!outputs.open(options, tag, &error)) {
            session.printError(error);
            return ExitUsage;
        }
        session.setOutputs(&outputs);
        outputsOpen = true;
    }
    session.setRecorder(&ctx.recorder);
    ctx.recorder.setErrorPrinter([&session](const QString& text) { session.printError(text); });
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

    // A station's files are opened once the unit is known: before the mode's work, or at
    // the end when the run ended before it.
    auto openStationOutputs = [&]() {
        if (outputsOpen || outputsFailed) {
            return outputsOpen;
        }
        if (!outputs.open(options, ctx.stationTag(summary.unitId), &error)) {
            session.printError(error);
            outputsFailed = true;
            return false;
        }
        session.setOutputs(&outputs);
        outputsOpen = true;
        return true;
    };

    auto finish = [&]() {
        if (!openStationOutputs()) {
            session.finishRecords();
            summary.exit = ExitUsage;
            ctx.recorder.finishRun(summary);
            ctx.recorder.setErrorPrinter({});
            toolkit::install(nullptr);
            return static_cast<int>(ExitUsage);
        }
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
        // The record at the station, then the line's; a record that could not be written
        // fails the run.
        ctx.recorder.finishRun(summary);
        if (ctx.recorder.failed()) {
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
        ctx.recorder.setErrorPrinter({});
        return summary.exit;
    };

    const bool prepared = mode.prepare(session, summary);
    if (options.unitIdGiven) {
        summary.unitId = options.unitId.trimmed();
    }
    ctx.recorder.beginRun(options, summary);
    if (!prepared) {
        return finish();
    }
    // Numbers are claimed on the line before they go: without the line, a script that
    // gives numbers does not start.
    if (options.mode == RunOptions::Mode::Script && ctx.recorder.hasLine() &&
        ScriptGivesNumbers(ctx.script) && !ctx.recorder.line().connect(&error)) {
        session.setupFailed(QStringLiteral("the line database cannot be reached to claim the "
                                           "numbers of the script's increment lines; nothing "
                                           "was sent: %1")
                                .arg(error),
                            ExitLineDbDown);
        return finish();
    }
    if (options.unitIdGiven) {
        summary.unitId = options.unitId.trimmed();
        if (summary.unitId.isEmpty()) {
            session.setupFailed(QStringLiteral("the unit identity given with --unit-id is blank"),
                                ExitUnitId);
            return finish();
        }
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
    bool identified = true;
    if (options.unitIdCommand != 0) {
        // Before anything else is sent: a unit that cannot be named gets nothing.
        QString why;
        session.setQuiet(true);
        identified = ReadUnitId(options, &summary.unitId, &why);
        session.setQuiet(false);
        if (identified) {
            PrintLine(ctx.err, QStringLiteral("unit %1").arg(summary.unitId));
            ctx.recorder.setUnitId(summary.unitId);
        } else if (StopPending()) {
            session.stop(StopSignals::pending());
        } else {
            session.setupFailed(why, ExitUnitId);
        }
    }
    if (identified && openStationOutputs()) {
        mode.run(session, outputs, summary);
    }
    Connected = false;
    device.setLostHandler({});
    device.close();
    InstallPortDevice(nullptr);
    return finish();
}

// A printer that came and went before its turn: its run ends at once, its report and
// summary say why.
class MissedRun : public RunMode {
public:
    explicit MissedRun(QString reason) : reason_(std::move(reason)) {}
    bool prepare(RunSession& session, RunSummary& summary) override {
        summary.details.insert(QStringLiteral("missed"), reason_);
        session.setupFailed(reason_, ExitLinkFailed);
        return false;
    }
    QString subject(const RunSummary&) const override { return reason_; }
    void run(RunSession&, RunOutputs&, RunSummary&) override {}

private:
    QString reason_;
};

// `tag`, or `tag` with "-2", "-3", ... after it, whichever no run has used: the names of
// its files are claimed with a marker file made only if none exists (O_EXCL), so two
// stations writing into one folder never take the same names, and no name of an earlier
// run's file is taken again. The markers are added to `markers`.
QString ClaimTag(const RunOptions& options, const QString& tag, QStringList* markers) {
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? tag : tag + QStringLiteral("-%1").arg(n);
        QStringList claimed;
        bool free = true;
        for (const auto& [option, path] : options.outputPaths()) {
            const QString name = TaggedPath(path, candidate);
            const QFileInfo info(name);
            const QString marker =
                info.absoluteDir().filePath(QStringLiteral(".%1.claim").arg(info.fileName()));
            const int fd = ::open(QFile::encodeName(marker).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                free = false;
                break;
            }
            ::close(fd);
            claimed << marker;
            if (info.exists()) {
                free = false;
                break;
            }
        }
        if (free || n >= 10000) {
            // Removed once the files are written: the files then keep the names taken.
            *markers << claimed;
            return candidate;
        }
        for (const QString& marker : claimed) {
            QFile::remove(marker);
        }
    }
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
    // The numbers go from printer to printer through the script file (or, with
    // --keep-script, through memory).
    ScriptNumbers numbers;
    if (!numbers.open(ctx.options.scriptPath, ctx.script, !ctx.options.keepScript, ctx.err,
                      &error)) {
        PrintLine(ctx.err, error);
        return ExitUsage;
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
    // Every time the port appears is a printer: watched all along, runs included, so that
    // one plugged in while another is being run is not skipped.
    PortWatch watch(ctx.options.port);
    int served = 0;  // appearances dealt with
    for (int count = 1;; ++count) {
        PrintLine(ctx.err, QStringLiteral("waiting for a printer on %1").arg(ctx.options.port));
        if (!watch.waitForMoreThan(served, StopPending)) {
            break;
        }
        const PortWatch::Appearance appearance = watch.appearances().at(served);
        ++served;
        const QString time =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddTHHmmss"));
        QStringList markers;
        ctx.stationTag = [&](const QString& unitId) {
            return ClaimTag(
                ctx.options,
                QStringLiteral("%1-%2%3")
                    .arg(count, 4, 10, QLatin1Char('0'))
                    .arg(unitId.isEmpty() ? QString() : FileSafeUnitId(unitId) + QLatin1Char('-'))
                    .arg(time),
                &markers);
        };
        int status = ExitPassed;
        if (!appearance.went.isNull()) {
            // Come and gone while the station was busy with the printer before.
            const QString reason =
                QStringLiteral(
                    "printer %1 missed: it came at %2 and went at %3, while the "
                    "printer before it was being run")
                    .arg(count)
                    .arg(appearance.came.toString(QStringLiteral("HH:mm:ss.zzz")),
                         appearance.went.toString(QStringLiteral("HH:mm:ss.zzz")));
            PrintLine(ctx.err, reason);
            MissedRun missed(reason);
            status = RunOnce(ctx, missed, QString(), 0);
        } else {
            ScriptRun script(ctx.options, ctx.err, true, ctx.script);
            script.setNumbers(&numbers);
            status = RunOnce(ctx, script, QString(), readyMs);
        }
        ctx.stationTag = nullptr;
        for (const QString& marker : markers) {
            QFile::remove(marker);
        }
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
        PrintLine(ctx.err, QStringLiteral("printer %1 done (exit %2)").arg(count).arg(status));
    }
    return worst;
}

// --history and --results-summary: the line's database when one is given, else the
// station's.
int AskRecord(const RunOptions& options, std::FILE* out, std::FILE* err) {
    QString error;
    records::StationRecord station;
    records::LineDatabase line;
    QSqlDatabase* db = nullptr;
    if (!options.lineDb.isEmpty()) {
        records::LineAddress address;
        if (!records::ParseLineUrl(options.lineDb, &address, &error)) {
            PrintLine(err, error);
            return ExitUsage;
        }
        line.setAddress(address);
        if (!line.connect(&error)) {
            PrintLine(err, QStringLiteral("the line database cannot be read: %1").arg(error));
            return ExitLinkFailed;
        }
        db = &line.database();
    } else {
        const QString path =
            options.resultsPath.isEmpty() ? records::DefaultResultsPath() : options.resultsPath;
        if (!QFileInfo(path).isFile()) {
            PrintLine(err, QStringLiteral("no results database at %1").arg(path));
            return ExitLinkFailed;
        }
        if (!station.open(path, &error)) {
            PrintLine(err, QStringLiteral("the results database %1: %2").arg(path, error));
            return ExitLinkFailed;
        }
        db = &station.database();
    }
    const records::ReportFormat format =
        options.format == QLatin1String("json")  ? records::ReportFormat::Json
        : options.format == QLatin1String("csv") ? records::ReportFormat::Csv
                                                 : records::ReportFormat::Text;
    QByteArray text;
    if (options.resultsSummary) {
        QList<records::DaySummary> days;
        if (!records::ResultsSummary(*db, &days, &error)) {
            PrintLine(err, error);
            return ExitLinkFailed;
        }
        text = records::FormatSummary(days, format);
    } else {
        QList<records::HistoryRun> runs;
        if (!records::UnitHistory(*db, options.historyUnit, &runs, &error)) {
            PrintLine(err, error);
            return ExitLinkFailed;
        }
        text = records::FormatHistory(runs, format);
    }
    if (std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out) !=
            static_cast<size_t>(text.size()) ||
        std::fflush(out) != 0) {
        PrintLine(err, QStringLiteral("cannot write the answer to standard output"));
        return ExitUsage;
    }
    return ExitPassed;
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
    if (!ctx.options.historyUnit.isEmpty() || ctx.options.resultsSummary) {
        return AskRecord(ctx.options, out, err);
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
    // The record of the runs, opened once (a station loop records every printer in it).
    if (!ctx.recorder.open(ctx.options, &error)) {
        PrintLine(err, error);
        return ExitUsage;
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
