// The journal window's Read against the simulated printer (run as its own process on a
// pty), with the window shown:
//   journal_read_ratio   the time to read a 20,000-line journal at 115,200 bit/s, over the
//                        time the line itself needs for the same bytes (both directions,
//                        10 bit times a byte);
//   journal_read_growth  the time per line of the last thousand lines of a 100,000-line
//                        read (unpaced) over that of the first thousand.
// For comparison, journal_exchange_loop_ratio is the same ratio for the first 2,000 lines
// read by a bare loop of exchanges, without the window: what the link and the line cost
// by themselves.

#include "BenchSupport.h"
#include "journal/Journal.h"
#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "sim/Journal.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Baud = 115200;
// Frame overhead around the data: a request has 10 bytes, an answer 17.
constexpr int RequestFrame = 10;
constexpr int AnswerFrame = 17;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The serial device, noting when each request goes out.
class TimedDevice : public SerialDevice {
public:
    std::int64_t write(const std::uint8_t* data, int length) override {
        writes.push_back(NowNs());
        return SerialDevice::write(data, length);
    }
    std::vector<std::int64_t> writes;
};

// Reads the whole journal through the window; the seconds it took, or -1.
double ReadAll(TJournalForm& form, int lines) {
    form.InputBox->setText(QStringLiteral("A"));
    const auto start = Clock::now();
    form.ReadBtClick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (form.JnlData->lineCount() != lines) {
        std::fprintf(stderr, "read %d lines of %d\n", form.JnlData->lineCount(), lines);
        return -1;
    }
    return seconds;
}

// Bytes on the line for a read of the first `lines` lines: the readiness check, "R,A",
// one "N" per further line, and the last "N" answered "F" when the whole journal is read.
double LineBytes(const fpsim::Journal& journal, int lines) {
    double bytes = RequestFrame + AnswerFrame;  // 74
    bytes += RequestFrame + 3 + AnswerFrame + 2 + journal.line(0).size();
    for (int i = 1; i < lines; ++i) {
        bytes += RequestFrame + 1 + AnswerFrame + 2 + journal.line(i).size();
    }
    if (lines == journal.lineCount()) {
        bytes += RequestFrame + 1 + AnswerFrame + 1;
    }
    return bytes;
}

// The first `lines` lines read by exchanges alone; the seconds it took, or -1.
double ExchangeLoop(int lines) {
    const auto start = Clock::now();
    ExecFpCommand(74, QByteArray());
    ExecFpCommand(119, "R,A");
    for (int i = 1; i < lines; ++i) {
        if (ExchangeResult != 0 || ResponseData[0] == 'F') {
            return -1;
        }
        ExecFpCommand(119, "N");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    toolkit::WidgetToolkit widgetToolkit;
    toolkit::install(&widgetToolkit);
    TimedDevice device;
    InstallPortDevice(&device);
    Connected = true;

    TJournalForm form;
    form.show();
    QApplication::processEvents();

    // Paced at 115,200 bit/s.
    {
        const int lines = 20000;
        QProcess sim;
        const QString port = bench::StartSimulator(
            sim, {"--baud", QString::number(Baud), "--journal-lines", QString::number(lines)});
        PortNames = {port};
        if (port.isEmpty() || !OpenPort(0, QString::number(Baud))) {
            std::fprintf(stderr, "fpsim did not start\n");
            return 1;
        }
        const int loopLines = 2000;
        const double loopSeconds = ExchangeLoop(loopLines);
        const double seconds = ReadAll(form, lines);
        ClosePort();
        sim.terminate();
        sim.waitForFinished();
        if (seconds < 0 || loopSeconds < 0) {
            return 1;
        }
        fpsim::JournalOptions options;
        options.lines = lines;
        const fpsim::Journal journal(options);
        const double limit = LineBytes(journal, lines) * 10 / Baud;
        const double loopLimit = LineBytes(journal, loopLines) * 10 / Baud;
        std::printf("journal_exchange_loop_ratio: %.3f\n", loopSeconds / loopLimit);
        std::printf("journal_read_s: %.2f\n", seconds);
        std::printf("journal_read_line_limit_s: %.2f\n", limit);
        std::printf("journal_read_ratio: %.3f\n", seconds / limit);
    }

    // Unpaced, 100,000 lines.
    {
        const int lines = 100000;
        QProcess sim;
        const QString port =
            bench::StartSimulator(sim, {"--journal-lines", QString::number(lines)});
        PortNames = {port};
        if (port.isEmpty() || !OpenPort(0, QString::number(Baud))) {
            std::fprintf(stderr, "fpsim did not start\n");
            return 1;
        }
        device.writes.clear();
        const double seconds = ReadAll(form, lines);
        ClosePort();
        sim.terminate();
        sim.waitForFinished();
        // Requests: 74, "R,A", then one "N" per line after the first and the last "N".
        const std::vector<std::int64_t>& w = device.writes;
        if (seconds < 0 || static_cast<int>(w.size()) != lines + 2) {
            return 1;
        }
        const double first = double(w[1001] - w[1]) / 1000;
        const double last = double(w[w.size() - 1] - w[w.size() - 1001]) / 1000;
        std::printf("journal_read_100k_s: %.2f\n", seconds);
        std::printf("journal_read_first_1000_us_per_line: %.1f\n", first / 1000);
        std::printf("journal_read_last_1000_us_per_line: %.1f\n", last / 1000);
        std::printf("journal_read_growth: %.3f\n", last / first);
    }
    InstallPortDevice(nullptr);
    return 0;
}
