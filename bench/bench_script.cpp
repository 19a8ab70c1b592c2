// A script of 1,000 plain commands run through the shown main window against the simulated
// printer (its own process on a pty): the time per command on an unpaced line, and on a
// line paced at 115,200 bit/s as a ratio to what the line itself needs for the same bytes
// (every request and answer byte at 10 bit times). The byte count comes from the
// simulator's trace of the unpaced run, so it holds the frames as they really were.
// Also: how often the results log repaints during a run, and the ratio a bare termios/poll
// loop reaches for the same exchanges on the same paced simulator (the machine's floor).

#include "BenchSupport.h"
#include "app/TestForm.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "toolkit/WidgetToolkit.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using bench::StartSimulator;
using bench::TracedBytes;
using Clock = std::chrono::steady_clock;

constexpr int Commands = 1000;
constexpr int LineBaud = 115200;
const char* const ScriptLine = "74";

// The widget toolkit, except that a message box (a retry prompt after a failed exchange)
// is reported and answered No instead of waiting for an operator.
class BenchToolkit : public toolkit::WidgetToolkit {
public:
    toolkit::Answer messageBox(const QString& text, const QString& title,
                               toolkit::Buttons buttons) override {
        ++shown;
        std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(text));
        return buttons == toolkit::Buttons::Ok ? toolkit::Answer::Ok : toolkit::Answer::No;
    }
    int shown = 0;
};

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Run {
    bool ok = false;
    double ms = 0;
    int paints = 0;
};

// Runs the script through the main window's Execute Script against a simulator started
// with `args`.
Run RunScript(TTestForm& form, const QStringList& args) {
    Run run;
    QProcess sim;
    const QString port = StartSimulator(sim, args);
    if (port.isEmpty()) {
        std::fprintf(stderr, "fpsim did not start\n");
        return run;
    }
    PortNames = {port};
    if (!OpenPort(0, QString::number(LineBaud))) {
        return run;
    }
    Connected = true;
    form.FPData->clearLines();
    form.UpdateMenus();
    QCoreApplication::processEvents();

    PaintCounter counter;
    form.FPData->viewport()->installEventFilter(&counter);
    const auto start = Clock::now();
    form.ExecuteBtClick();
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    form.FPData->viewport()->removeEventFilter(&counter);
    run.paints = counter.paints;

    QCoreApplication::processEvents();
    ClosePort();
    Connected = false;
    form.UpdateMenus();
    sim.terminate();
    sim.waitForFinished();
    run.ok = true;
    return run;
}

// The same requests (command 74, no data) framed by hand and answered over a bare
// termios/poll loop against a simulator started with `args`: what the machine and the
// simulator allow without the application. Milliseconds for all of them, or -1.
double BareRunMs(const QStringList& args) {
    QProcess sim;
    const QString port = StartSimulator(sim, args);
    if (port.isEmpty()) {
        return -1;
    }
    const int fd = open(qPrintable(port), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    const auto start = Clock::now();
    bool ok = fd >= 0;
    for (int k = 0; ok && k < Commands; ++k) {
        unsigned char f[10] = {0x01, 0x24, static_cast<unsigned char>(0x20 + k % 95), 0x4A, 0x05};
        unsigned sum = 0;
        for (int i = 1; i < 5; ++i) {
            sum += f[i];
        }
        for (int i = 0; i < 4; ++i) {
            f[5 + i] = static_cast<unsigned char>(0x30 + ((sum >> (12 - 4 * i)) & 0x0F));
        }
        f[9] = 0x03;
        ok = write(fd, f, sizeof f) == static_cast<ssize_t>(sizeof f);
        for (bool end = false; ok && !end;) {
            pollfd p{fd, POLLIN, 0};
            unsigned char buffer[256];
            ssize_t n = 0;
            ok = poll(&p, 1, 2000) > 0 && (n = read(fd, buffer, sizeof buffer)) > 0;
            end = ok && std::find(buffer, buffer + n, 0x03) != buffer + n;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (fd >= 0) {
        close(fd);
    }
    sim.terminate();
    sim.waitForFinished();
    return ok ? ms : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    BenchToolkit tk;
    toolkit::install(&tk);
    SerialDevice device;
    InstallPortDevice(&device);

    TTestForm form;
    form.resize(1120, 896);
    form.show();
    QCoreApplication::processEvents();
    QString script;
    for (int k = 0; k < Commands; ++k) {
        script += QLatin1String(ScriptLine) + QLatin1Char('\n');
    }
    form.ScrMemo->setPlainText(script);
    ScriptLoaded = true;

    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    const Run unpaced = RunScript(form, {"--trace", trace});
    int requests = 0;
    const long long bytes = TracedBytes(trace, &requests);
    // The paced script and the bare loop take turns, so that a change in the machine's
    // load weighs on both alike; the middle of three runs counts.
    const QStringList pacing = {"--baud", QString::number(LineBaud)};
    std::vector<double> pacedMs;
    std::vector<double> bareMs;
    bool ok = unpaced.ok;
    for (int round = 0; round < 3 && ok; ++round) {
        const Run paced = RunScript(form, pacing);
        const double bare = BareRunMs(pacing);
        ok = paced.ok && bare > 0;
        pacedMs.push_back(paced.ms);
        bareMs.push_back(bare);
    }
    InstallPortDevice(nullptr);
    toolkit::install(nullptr);
    if (!ok || bytes <= 0 || tk.shown > 0 || requests != Commands) {
        std::fprintf(stderr, "script run failed (%d requests, %d messages)\n", requests, tk.shown);
        return 1;
    }
    std::sort(pacedMs.begin(), pacedMs.end());
    std::sort(bareMs.begin(), bareMs.end());

    const double lineMs = static_cast<double>(bytes) * 10.0 * 1000.0 / LineBaud;
    std::printf("script_ms_per_command: %.3f\n", unpaced.ms / Commands);
    std::printf("script_log_repaints_per_s: %.1f\n", unpaced.paints * 1000.0 / unpaced.ms);
    std::printf("script_paced_ms_per_command: %.3f\n", pacedMs[1] / Commands);
    std::printf("script_line_ms_per_command: %.3f\n", lineMs / Commands);
    std::printf("script_ratio: %.3f\n", pacedMs[1] / lineMs);
    // The same exchanges without the application, for comparison.
    std::printf("script_bare_paced_ratio: %.3f\n", bareMs[1] / lineMs);
    return 0;
}
