// Verification against the simulated printer (run as its own process on a pty) and on
// images in memory:
//   audit_ratio        the journal audit of every Z-report of a 20,000-line journal, run
//                      from the audit window (shown) at 115,200 bit/s, over the time the
//                      line itself needs for every byte of those exchanges (both
//                      directions, 10 bit times a byte: audit_s / audit_line_limit_s);
//                      audit_exchange_loop_ratio is the same for the exchanges of the first
//                      30 Z-reports in a bare loop, without window or hashing: what the
//                      link and the line cost by themselves;
//   verify_ms_per_mib  comparing two 1 MiB images as "Compare..." does: the reference read
//                      from its file and compared byte for byte (median of 21 runs);
//   image_digest_ms_per_mib  the length, SHA-256 and CRC-32 of a 1 MiB image, as the dump
//                      window shows them when a read ends.

#include "BenchSupport.h"
#include "journal/JournalAuditForm.h"
#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "readers/ImageCompare.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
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

// The audit's exchanges for Z-reports 1 to `count` in a bare loop, without window or
// hashing; the ratio of their time to the line's own time for their bytes, or -1.
double ExchangeLoopRatio(CountingDevice& device, int count) {
    device.bytes = 0;
    const auto start = Clock::now();
    ExecFpCommand(74, QByteArray());
    for (int z = 1; z <= count; ++z) {
        ExecFpCommand(119, "C,R" + QByteArray::number(z));
        ExecFpCommand(119, "R,Z" + QByteArray::number(z));
        while (ExchangeResult == 0 && ResponseData[0] != 'F') {
            ExecFpCommand(119, "N");
        }
        if (ExchangeResult != 0) {
            return -1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds / (double(device.bytes) * 10 / Baud);
}

// The median of 21 runs of `work`, in milliseconds.
template <typename Work>
double MedianMs(Work work) {
    std::vector<double> runs;
    for (int k = 0; k < 21; ++k) {
        const auto start = Clock::now();
        work();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Two 1 MiB images about a thousand bytes apart: "Compare..." reads the reference file and
// compares (verify_ms_per_mib); the image's own length, SHA-256 and CRC-32, shown when a
// read ends, are timed apart (image_digest_ms_per_mib).
bool ImageFigures() {
    constexpr int Size = 1024 * 1024;
    QByteArray image(Size, '\0');
    for (int a = 0; a < Size; ++a) {
        image[a] = char((a + a / 256 + a / 65536) & 0xFF);
    }
    QByteArray reference = image;
    for (int a = 0; a < Size; a += 1021) {
        reference[a] = char(reference[a] ^ 0x40);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reference) != Size) {
        return false;
    }
    file.close();
    qint64 differing = 0;
    const double compareMs = MedianMs([&] {
        QByteArray read;
        QString error;
        if (ReadReferenceImage(path, &read, &error)) {
            differing = CompareImages(image, read).differingBytes;
        }
    });
    std::uint32_t crc = 0;
    const double digestMs = MedianMs([&] { crc ^= DigestImage(image).crc32; });
    if (differing != (Size + 1020) / 1021) {
        std::fprintf(stderr, "compare found %lld differing bytes (crc %08X)\n",
                     static_cast<long long>(differing), crc);
        return false;
    }
    std::printf("verify_ms_per_mib: %.2f\n", compareMs);
    std::printf("image_digest_ms_per_mib: %.2f\n", digestMs);
    return true;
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
    const QString port = bench::StartSimulator(
        sim, {"--baud", QString::number(Baud), "--journal-lines", QString::number(JournalLines)});
    PortNames = {port};
    if (port.isEmpty() || !OpenPort(0, QString::number(Baud))) {
        std::fprintf(stderr, "fpsim did not start\n");
        return 1;
    }
    const double loopRatio = ExchangeLoopRatio(device, 30);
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
    std::printf("audit_exchange_loop_ratio: %.3f\n", loopRatio);

    InstallPortDevice(nullptr);
    return ImageFigures() ? 0 : 1;
}
