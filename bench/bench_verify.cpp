// Verification against the simulated printer (run as its own process on a pty) and on
// images in memory:
//   audit_ratio        the journal audit of every Z-report of a 20,000-line journal, run
//                      from the audit window (shown) at 115,200 bit/s, over the time the
//                      line itself needs for every byte of those exchanges (both
//                      directions, 10 bit times a byte: audit_s / audit_line_limit_s);
//   verify_ms_per_mib  comparing two 1 MiB images as "Compare..." does: the SHA-256 and
//                      CRC-32 of each and the byte-for-byte comparison, per MiB (median
//                      of 21 runs).

#include "journal/JournalAuditForm.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "readers/ImageCompare.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QProcess>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Baud = 115200;
constexpr int JournalLines = 20000;

// The serial device, counting every byte that goes out and comes in.
class CountingDevice : public SerialDevice {
public:
    std::int64_t write(const std::uint8_t* data, int length) override {
        bytes += length;
        return SerialDevice::write(data, length);
    }
    bool readByte(std::uint8_t* byte) override {
        const bool got = SerialDevice::readByte(byte);
        bytes += got ? 1 : 0;
        return got;
    }
    std::int64_t bytes = 0;
};

QString StartSimulator(QProcess& process, const QStringList& args) {
    process.start(QStringLiteral(FPSIM_PATH), QStringList{"--no-publish"} + args);
    if (!process.waitForReadyRead(5000)) {
        return {};
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

double VerifyMsPerMib() {
    constexpr int Size = 1024 * 1024;
    QByteArray image(Size, '\0');
    for (int a = 0; a < Size; ++a) {
        image[a] = char((a + a / 256 + a / 65536) & 0xFF);
    }
    QByteArray reference = image;
    for (int a = 0; a < Size; a += 1021) {
        reference[a] = char(reference[a] ^ 0x40);  // about a thousand scattered differences
    }
    std::vector<double> runs;
    std::uint32_t sink = 0;
    for (int k = 0; k < 21; ++k) {
        const auto start = Clock::now();
        const ImageDigests a = DigestImage(image);
        const ImageDigests b = DigestImage(reference);
        const ImageComparison comparison = CompareImages(image, reference);
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        sink += a.crc32 ^ b.crc32 ^ std::uint32_t(comparison.differingBytes);
    }
    std::sort(runs.begin(), runs.end());
    if (sink == 0x12345678u) {
        std::fprintf(stderr, "\n");  // keeps the work from being optimised away
    }
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    toolkit::WidgetToolkit widgetToolkit;
    toolkit::install(&widgetToolkit);
    CountingDevice device;
    InstallPortDevice(&device);
    Connected = true;

    QProcess sim;
    const QString port = StartSimulator(
        sim, {"--baud", QString::number(Baud), "--journal-lines", QString::number(JournalLines)});
    PortNames = {port};
    if (port.isEmpty() || !OpenPort(0, QString::number(Baud))) {
        std::fprintf(stderr, "fpsim did not start\n");
        return 1;
    }
    TJournalAuditForm form;
    form.show();
    QApplication::processEvents();
    device.bytes = 0;
    const auto start = Clock::now();
    form.StartBtClick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::int64_t bytes = device.bytes;
    ClosePort();
    sim.terminate();
    sim.waitForFinished();
    int lines = 0;
    bool allMatch = !form.rows().isEmpty();
    for (const AuditRow& row : form.rows()) {
        lines += row.lines;
        allMatch = allMatch && row.verdict == AuditVerdict::Matches;
    }
    if (!allMatch) {
        std::fprintf(stderr, "the audit did not find every Z-report matching\n");
        return 1;
    }
    const double limit = double(bytes) * 10 / Baud;
    std::printf("audit_zreports: %d\n", int(form.rows().size()));
    std::printf("audit_lines: %d\n", lines);
    std::printf("audit_s: %.2f\n", seconds);
    std::printf("audit_line_limit_s: %.2f\n", limit);
    std::printf("audit_ratio: %.3f\n", seconds / limit);

    std::printf("verify_ms_per_mib: %.2f\n", VerifyMsPerMib());
    InstallPortDevice(nullptr);
    return 0;
}
