// Cost of one exchange through the application's link against the simulated printer
// (run as its own process on a pty), compared with a minimal termios/poll round trip of
// the same frame; an exchange on a paced line, compared with the line's own time for its
// bytes; and the processor time spent waiting for an answer that never comes.

#include "BenchSupport.h"
#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/LinkTrace.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double Median(const std::vector<double>& values) {
    return Percentile(values, 0.5);
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The request for command 74 with `seq`, framed by hand.
std::vector<unsigned char> Request74(unsigned char seq) {
    std::vector<unsigned char> f = {0x01, 0x24, seq, 0x4A, 0x05};
    unsigned sum = 0;
    for (size_t k = 1; k < f.size(); ++k) {
        sum += f[k];
    }
    for (int shift = 12; shift >= 0; shift -= 4) {
        f.push_back(static_cast<unsigned char>(0x30 + ((sum >> shift) & 0x0F)));
    }
    f.push_back(0x03);
    return f;
}

// Writes the request and reads until the answer's 0x03, with termios and poll only.
double BareRoundTripUs(int fd, unsigned char seq) {
    const std::vector<unsigned char> request = Request74(seq);
    const auto start = Clock::now();
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        return -1;
    }
    unsigned char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) {
            return -1;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return -1;
        }
        if (std::find(buffer, buffer + n, 0x03) != buffer + n) {
            break;
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = 1000;

    QProcess sim;
    const QString port = bench::StartSimulator(sim, {});
    if (port.isEmpty()) {
        std::fprintf(stderr, "fpsim did not start\n");
        return 1;
    }

    SerialDevice device;
    InstallPortDevice(&device);
    PortNames = {port};

    // The two kinds of round trip take turns in short blocks, so that a change in the
    // machine's load, clock speed or scheduling during the run weighs on both alike.
    const int blocks = 50;
    std::vector<double> exchange;
    std::vector<double> bare;
    for (int block = 0; block < blocks; ++block) {
        if (!OpenPort(0, QStringLiteral("115200"))) {
            return 1;
        }
        for (int k = 0; k < rounds / blocks; ++k) {
            const auto start = Clock::now();
            if (ExecFpCommand(74, QByteArray()) != 0) {
                std::fprintf(stderr, "exchange failed\n");
                return 1;
            }
            exchange.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        ClosePort();

        const int fd = open(qPrintable(port), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, B115200);
        tcsetattr(fd, TCSANOW, &t);
        for (int k = 0; k < rounds / blocks; ++k) {
            const double us = BareRoundTripUs(fd, static_cast<unsigned char>(0x20 + k % 95));
            if (us < 0) {
                std::fprintf(stderr, "bare round trip failed\n");
                return 1;
            }
            bare.push_back(us);
        }
        close(fd);
    }

    // Tracing on and off, in alternating blocks on the same line: what a trace costs an
    // exchange (one line to the file per frame each way).
    std::vector<double> traced;
    std::vector<double> untraced;
    {
        QTemporaryDir traceDir;
        if (!OpenPort(0, QStringLiteral("115200"))) {
            return 1;
        }
        for (int block = 0; block < 20; ++block) {
            const bool tracing = block % 2 == 1;
            if (tracing &&
                !StartLinkTrace(traceDir.filePath(QStringLiteral("link.trace")), nullptr)) {
                return 1;
            }
            for (int k = 0; k < 25; ++k) {
                const auto start = Clock::now();
                if (ExecFpCommand(74, QByteArray()) != 0) {
                    std::fprintf(stderr, "exchange failed\n");
                    return 1;
                }
                (tracing ? traced : untraced)
                    .push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            StopLinkTrace();
        }
        ClosePort();
    }
    sim.terminate();
    sim.waitForFinished();
    std::printf("traced_exchange_us: %.1f\n", Median(traced));
    std::printf("trace_cost_ratio: %.2f\n", Median(traced) / Median(untraced));

    // The fastest tenth shows the fixed cost of each path, apart from the wake-ups.
    std::printf("exchange_p10_us: %.1f\n", Percentile(exchange, 0.1));
    std::printf("bare_roundtrip_p10_us: %.1f\n", Percentile(bare, 0.1));
    const double exchangeUs = Median(exchange);
    const double bareUs = Median(bare);
    std::printf("exchange_us: %.1f\n", exchangeUs);
    std::printf("bare_roundtrip_us: %.1f\n", bareUs);
    std::printf("exchange_ratio: %.2f\n", exchangeUs / bareUs);

    // A long request and its echo on a line the simulated printer paces at 9600 bit/s in
    // both directions: every byte of the request and of the answer takes 10 bit times.
    QProcess paced;
    const QString pacedPort = bench::StartSimulator(paced, {"--pace"});
    PortNames = {pacedPort};
    if (pacedPort.isEmpty() || !OpenPort(0, QStringLiteral("9600"))) {
        return 1;
    }
    const QByteArray data(200, 'x');
    std::vector<double> pacedMs;
    for (int k = 0; k < 5; ++k) {
        const auto start = Clock::now();
        if (ExecFpCommand(90, data) != 0 || AttemptCount != 0) {
            std::fprintf(stderr, "paced exchange failed\n");
            return 1;
        }
        pacedMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ClosePort();
    paced.terminate();
    paced.waitForFinished();
    const double lineMs = (data.size() + 10 + data.size() + 17) * 10 * 1000.0 / 9600;
    std::printf("paced_exchange_ms: %.1f\n", Median(pacedMs));
    std::printf("paced_line_ratio: %.3f\n", Median(pacedMs) / lineMs);

    // One attempt that gets no answer: the wait for the two-second timeout.
    QProcess silent;
    const QString silentPort = bench::StartSimulator(silent, {"--fault", "no-answer"});
    PortNames = {silentPort};
    if (silentPort.isEmpty() || !OpenPort(0, QStringLiteral("9600"))) {
        return 1;
    }
    const double cpuBefore = ProcessCpuMs();
    const auto start = Clock::now();
    SendFrame(74, QByteArray());
    ReceiveFrame(256);
    const double cpuMs = ProcessCpuMs() - cpuBefore;
    const double waitMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ClosePort();
    silent.terminate();
    silent.waitForFinished();
    std::printf("wait_cpu_ms: %.2f\n", cpuMs);
    std::printf("wait_wall_ms: %.1f\n", waitMs);
    InstallPortDevice(nullptr);
    return RxTimedOut ? 0 : 1;
}
