// Load from File of a 100 MB journal text into the shown journal window: the simulated
// printer's journal lines, repeated until the file holds 100,000,000 bytes.
//   journal_load_s            the load's time, from the press to the view holding every line
//   journal_load_peak_ratio   the growth of the process's peak resident memory during the
//                             load over the file's size (target 2 or less)
// journal_load_mb is the file's size, journal_load_lines its lines.

#include "journal/Journal.h"
#include "sim/Journal.h"
#include "state/AppState.h"
#include "support/ScriptedToolkit.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 FileBytes = 100 * 1000 * 1000;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field) + ':')) {
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Sets the peak resident memory back to the present (Linux: "5" to clear_refs).
bool ResetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    toolkit::ScriptedToolkit tk(toolkit::ScriptedToolkit::Clock::Real);
    toolkit::install(&tk);
    Connected = false;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    qint64 lines = 0;
    {
        // Written a journal at a time, never held whole.
        fpsim::JournalOptions options;
        options.lines = 100000;
        const fpsim::Journal journal(options);
        QByteArray text;
        for (int i = 0; i < journal.lineCount(); ++i) {
            text += journal.line(i);
            text += "\r\n";
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        qint64 written = 0;
        while (written < FileBytes) {
            // Whole lines, the last piece cut at a line's end.
            QByteArray piece = text.left(FileBytes - written);
            const qsizetype end = piece.lastIndexOf('\n');
            piece.truncate(end + 1);
            if (piece.isEmpty() || file.write(piece) != piece.size()) {
                break;
            }
            written += piece.size();
            lines += piece.count('\n');
            if (FileBytes - written < 64) {
                break;
            }
        }
        file.close();
    }
    const qint64 size = QFile(path).size();

    TJournalForm form;
    form.show();
    QApplication::processEvents();
    if (!ResetPeak()) {
        std::fprintf(stderr, "cannot reset the peak resident memory\n");
        return 1;
    }
    const qint64 before = StatusKb("VmRSS");
    tk.queueFileName(path);
    const auto start = Clock::now();
    form.LoadBtClick();
    QApplication::processEvents();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const qint64 peak = StatusKb("VmHWM");
    if (form.JnlData->lineCount() != lines || form.JnlData->bytes().size() != size) {
        std::fprintf(stderr, "the view holds %d lines of %lld\n", form.JnlData->lineCount(),
                     static_cast<long long>(lines));
        return 1;
    }
    std::printf("journal_load_mb: %.1f\n", size / 1e6);
    std::printf("journal_load_lines: %lld\n", static_cast<long long>(lines));
    std::printf("journal_load_s: %.2f\n", seconds);
    std::printf("journal_load_peak_ratio: %.2f\n", (peak - before) * 1024.0 / size);
    return 0;
}
