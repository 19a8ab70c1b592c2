#include "runner/Runner.h"

#include "link/LinkState.h"
#include "link/LinkTrace.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "runner/RunSession.h"
#include "runner/StopSignals.h"
#include "script/ScriptFiles.h"
#include "script/ScriptInterpreter.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Version.h"

#include <unistd.h>
#include <QDateTime>
#include <QSettings>
#include <chrono>
#include <csignal>

namespace runner {

namespace {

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

// The port and speed saved by the window, read and never written.
void SavedPortAndSpeed(QString* port, int* baud) {
    std::unique_ptr<QSettings> settings = OpenSettingsStore();
    const int speedIndex = LoadSettings(*settings);
    if (port->isEmpty() && PortIndex >= 0 && PortIndex < PortNames.size()) {
        *port = PortNames.at(PortIndex);
    }
    if (*baud == 0) {
        *baud = SpeedItems
                    .value(speedIndex >= 0 ? speedIndex : DefaultSpeedIndex,
                           SpeedItems.at(DefaultSpeedIndex))
                    .toInt();
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int RunTarvik(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    RunOptions options;
    QString error;
    if (!ParseRunOptions(arguments, &options, &error)) {
        std::fprintf(err, "tarvik-run: %s\nTry tarvik-run --help.\n", qPrintable(error));
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(qPrintable(HelpText()), out);
        return ExitPassed;
    }
    if (options.version) {
        std::fprintf(out, "tarvik-run %s\n", toolkit::VersionText());
        return ExitPassed;
    }
    // A reader of standard output that goes away must not end the run before the report
    // is written.
    std::signal(SIGPIPE, SIG_IGN);

    bool colour = options.colour == ColourMode::Always;
    if (options.colour == ColourMode::Auto) {
        const QByteArray term = qgetenv("TERM");
        colour =
            ::isatty(::fileno(out)) && qEnvironmentVariableIsEmpty("NO_COLOR") && term != "dumb";
    }

    RunSession session(options, out, err, colour);
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &session, &RunSession::stop);
    RunnerToolkit runnerToolkit(session);
    toolkit::install(&runnerToolkit);
    const auto started = std::chrono::steady_clock::now();
    session.report().started = QDateTime::currentDateTime();

    auto finish = [&]() {
        StopLinkTrace();
        session.report().seconds = SecondsSince(started);
        if (!options.reportPath.isEmpty()) {
            QString reportError;
            if (!WriteJUnitReport(options.reportPath, session.report(), &reportError)) {
                session.printError(reportError);
            }
        }
        toolkit::install(nullptr);
        return session.exitStatus();
    };

    QByteArray bytes;
    if (!script::ReadScriptFile(options.scriptPath, &bytes, &error)) {
        session.setupFailed(error, ExitScriptError);
        return finish();
    }
    TrackedScriptLines lines(script::SplitScriptLines(bytes));
    session.setLines(&lines);

    if (options.port.isEmpty() || options.baud == 0) {
        SavedPortAndSpeed(&options.port, &options.baud);
    }
    session.report().port = options.port;
    session.report().baud = options.baud;
    if (options.port.isEmpty()) {
        session.setupFailed(QStringLiteral("no port saved by the window: give one with --port"),
                            ExitLinkFailed);
        return finish();
    }

    if (!options.tracePath.isEmpty() && !StartLinkTrace(options.tracePath, &error)) {
        session.setupFailed(error, ExitUsage);
        return finish();
    }

    SerialDevice device;
    InstallPortDevice(&device);
    BaudRate = options.baud;
    if (!device.open(options.port, options.baud, &error)) {
        session.setupFailed(QStringLiteral("cannot open %1: %2").arg(options.port, error),
                            ExitLinkFailed);
        InstallPortDevice(nullptr);
        return finish();
    }
    device.setLostHandler([&session](const QString& reason) { session.portLost(reason); });
    Connected = true;

    InstallLogSink(&session);
    RunnerHost host(session);
    script::RunScript(lines, &host);
    UninstallLogSink(&session);

    Connected = false;
    device.setLostHandler({});
    device.close();
    InstallPortDevice(nullptr);
    return finish();
}

}  // namespace runner
