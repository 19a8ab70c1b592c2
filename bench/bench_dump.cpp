// A whole code memory read with the window shown, against the simulated printer (its own
// process on a pty) pacing the line at 115,200 bit/s, compared with the line's own limit:
// every request and answer byte of the read's exchanges at 10 bit times. The same
// exchanges in a bare loop of ExecFpCommand show what the link and the simulated printer
// cost on their own.

#include "BenchSupport.h"
#include "link/Exchange.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "link/StatusDlg.h"
#include "readers/CodeRead.h"
#include "readers/DumpForms.h"
#include "state/Windows.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Baud = 115200;
constexpr int Blocks = 3072;
constexpr int RequestOverhead = 10;  // 01 LEN SEQ CMD 05 BCC(4) 03
constexpr int AnswerOverhead = 17;   // 01 LEN SEQ CMD 04 S0..S5 05 BCC(4) 03

// Bytes on the line for the read: two readiness checks and every block exchange.
long long LineBytes() {
    long long bytes = 2 * (RequestOverhead + AnswerOverhead);
    for (int i = 0; i < Blocks; ++i) {
        char data[16];
        const int length = std::snprintf(data, sizeof data, CodeMemoryDump.blockFormat, i * 64);
        bytes += RequestOverhead + length + AnswerOverhead + 128;
    }
    return bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    toolkit::WidgetToolkit widgetToolkit;
    toolkit::install(&widgetToolkit);

    QProcess sim;
    const QString port =
        bench::StartSimulator(sim, {QStringLiteral("--baud"), QString::number(Baud)});
    if (port.isEmpty()) {
        std::fprintf(stderr, "fpsim did not start\n");
        return 1;
    }
    SerialDevice device;
    InstallPortDevice(&device);
    PortNames = {port};
    if (!OpenPort(0, QString::number(Baud))) {
        std::fprintf(stderr, "the simulated printer's port did not open\n");
        return 1;
    }

    TStatusDlg status;
    StatusDlg = &status;
    TCodeForm form;
    form.show();
    QCoreApplication::processEvents();

    const auto start = Clock::now();
    form.ReadBtClick();
    const double dumpS = std::chrono::duration<double>(Clock::now() - start).count();
    const std::int32_t dumped = DumpLength;

    // For comparison, the same exchanges in a bare loop: no window, no view, no buffer.
    const auto bareStart = Clock::now();
    bool bareOk = ExecFpCommand(74, QByteArray()) == 0 && ExecFpCommand(74, QByteArray()) == 0;
    for (int i = 0; i < Blocks && bareOk; ++i) {
        char data[16];
        std::snprintf(data, sizeof data, CodeMemoryDump.blockFormat, i * 64);
        bareOk = ExecFpCommand(CodeMemoryDump.readCommand, QByteArray(data)) == 0;
    }
    const double bareS = std::chrono::duration<double>(Clock::now() - bareStart).count();

    ClosePort();
    InstallPortDevice(nullptr);
    sim.terminate();
    sim.waitForFinished();
    StatusDlg = nullptr;
    if (dumped != Blocks * 64 || !bareOk) {
        std::fprintf(stderr, "the read stopped after %d bytes\n", int(dumped));
        return 1;
    }

    const double lineS = LineBytes() * 10.0 / Baud;
    std::printf("dump_s: %.2f\n", dumpS);
    std::printf("dump_line_s: %.2f\n", lineS);
    std::printf("dump_ratio: %.3f\n", dumpS / lineS);
    std::printf("dump_bare_loop_ratio: %.3f\n", bareS / lineS);
    return 0;
}
