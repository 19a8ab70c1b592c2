// tarvik-run measured as a program of its own against the simulated printer (also its own
// process, on a pty):
// - numbers_write_ms: one number kept durably (a script line rewritten in its file);
// - runner_ratio: a script of 1,000 commands (an increment line in a repeat block, every
//   number kept in the script file) with the printer pacing the line at 115,200 bit/s, the
//   program's whole run over the line's own time for the same request and answer bytes
//   (counted from the simulator's trace of an unpaced run); runner_keep_script_ratio: the
//   same with --keep-script;
// - runner_mb_growth: how much the peak memory of a 300,000-command run (a repeat block,
//   unpaced, with a JUnit report, a summary and a log) exceeds that of a 10,000-command
//   run; runner_peak_mb_10k and runner_peak_mb_300k are the two peaks. Each run must have
//   sent every command, counted by the simulated printer and by the summary, or the
//   benchmark fails;
// - check_ms_per_line: the check of a 100,000-line script, per line; check_growth: that
//   time per line over the time per line of the check of its first 10,000 lines.

#include "BenchSupport.h"
#include "script/KeptScript.h"
#include "script/ScriptCheck.h"
#include "support/Programs.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LineBaud = 115200;

struct Child {
    bool ok = false;
    double ms = 0;
    double peakMb = 0;
};

// Runs tarvik-run with `args` (its output to /dev/null) and waits for it: its exit, time
// and peak resident memory.
Child RunRunner(const QStringList& args) {
    const testsupport::MeasuredRun run = testsupport::RunTarvikRunMeasured(args);
    Child child;
    child.ok = run.exitStatus == 0;
    child.ms = run.ms;
    child.peakMb = run.peakMb;
    if (!child.ok) {
        std::fprintf(stderr, "tarvik-run ended with status %d\n", run.exitStatus);
    }
    return child;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A run against a fresh simulator started with `simArgs`.
Child RunAgainstSimulator(const QStringList& simArgs, const QStringList& runArgs) {
    QProcess sim;
    const QString port = bench::StartSimulator(sim, simArgs);
    if (port.isEmpty()) {
        std::fprintf(stderr, "fpsim did not start\n");
        return {};
    }
    const Child child = RunRunner(QStringList{"--port", port, "--baud", QString::number(LineBaud),
                                              "--no-pause", "--color=never"} +
                                  runArgs);
    sim.terminate();
    sim.waitForFinished();
    return child;
}

// A script of `lines` lines (a multiple of 5) as a station would hold: repeat blocks with
// their labels, commands with data, increment lines and comments.
QByteArrayList CheckScriptLines(int lines) {
    QByteArrayList out;
    for (int k = 0; static_cast<int>(out.size()) < lines; ++k) {
        const QByteArray label = "L" + QByteArray::number(k);
        out << "*2," + label << "45,item " + QByteArray::number(k) << "+1;91,QX000100"
            << "! a note"
            << ":" + label;
    }
    return out.mid(0, lines);
}

double CheckMs(const QByteArrayList& lines) {
    // The fastest of twenty, so that a moment of the machine's load weighs little.
    double best = 1e300;
    for (int round = 0; round < 20; ++round) {
        const script::PlainScriptLines script(lines);
        const auto start = Clock::now();
        const QList<script::CheckFinding> findings = script::CheckScript(script);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!findings.isEmpty()) {
            std::fprintf(stderr, "unexpected finding: %s\n", findings.first().text.constData());
        }
        best = std::min(best, ms);
    }
    return best;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The runs are recorded as a station's are, in a results database of the benchmark's
    // own rather than the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));

    // One number kept durably: a line of a script rewritten in its file (a new file
    // written, synced, renamed over it, the folder synced), the median of 50.
    {
        const QString kept = dir.filePath(QStringLiteral("kept.inp"));
        if (!WriteFile(kept, "@numbers\r\n*5,N\r\n+1;46,label 000001\r\n:N\r\n")) {
            return 1;
        }
        script::KeptScriptFile file;
        QString error;
        if (!file.open(kept, 1 << 20, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::vector<double> ms;
        for (int n = 2; n < 52; ++n) {
            const auto start = Clock::now();
            if (!file.writeLine(2, "+1;46,label " + QByteArray::number(n).rightJustified(6, '0'),
                                &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("numbers_write_ms: %.2f\n", ms[ms.size() / 2]);
        std::fflush(stdout);
    }

    // The ratio: 1,000 commands of an increment line in a repeat block, every number kept
    // in the script file; bytes counted from an unpaced run's trace (the numbers keep
    // their width, so every run sends the same bytes).
    const QByteArray thousand = "*1000,N\r\n+1;46,label 000001\r\n:N\r\n";
    const QString script = dir.filePath(QStringLiteral("thousand.inp"));
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    if (!WriteFile(script, thousand) || !RunAgainstSimulator({"--trace", trace}, {script}).ok) {
        return 1;
    }
    int requests = 0;
    const long long bytes = bench::TracedBytes(trace, &requests);
    if (bytes <= 0 || requests != 1000) {
        std::fprintf(stderr, "the unpaced run sent %d requests\n", requests);
        return 1;
    }
    std::vector<double> pacedMs;
    for (int round = 0; round < 3; ++round) {
        const Child paced =
            RunAgainstSimulator({"--baud", QString::number(LineBaud)},
                                {"--report", dir.filePath(QStringLiteral("paced.xml")), script});
        if (!paced.ok) {
            return 1;
        }
        pacedMs.push_back(paced.ms);
    }
    std::sort(pacedMs.begin(), pacedMs.end());
    const double lineMs = static_cast<double>(bytes) * 10.0 * 1000.0 / LineBaud;
    std::printf("runner_paced_ms: %.1f\n", pacedMs[1]);
    std::printf("runner_line_ms: %.1f\n", lineMs);
    std::printf("runner_ratio: %.3f\n", pacedMs[1] / lineMs);
    std::fflush(stdout);
    // The same runs with the file left alone (--keep-script), for comparison.
    std::vector<double> unkeptMs;
    for (int round = 0; round < 3; ++round) {
        const Child paced = RunAgainstSimulator(
            {"--baud", QString::number(LineBaud)},
            {"--keep-script", "--report", dir.filePath(QStringLiteral("paced.xml")), script});
        if (!paced.ok) {
            return 1;
        }
        unkeptMs.push_back(paced.ms);
    }
    std::sort(unkeptMs.begin(), unkeptMs.end());
    std::printf("runner_keep_script_ratio: %.3f\n", unkeptMs[1] / lineMs);
    std::fflush(stdout);

    // Memory: 10,000 and 300,000 commands in one repeat block of 100 lines. What the
    // program needs to start is in both peaks; the difference is what the run adds.
    double peak[2] = {0, 0};
    const int repeats[2] = {100, 3000};
    for (int k = 0; k < 2; ++k) {
        const int commands = repeats[k] * 100;
        QByteArray text = "*" + QByteArray::number(repeats[k]) + ",A\n";
        for (int line = 0; line < 100; ++line) {
            text += "74\n";
        }
        text += ":A\n";
        const QString big = dir.filePath(QStringLiteral("big.inp"));
        const QString simTrace = dir.filePath(QStringLiteral("big-sim.trace"));
        const QString summary = dir.filePath(QStringLiteral("big.json"));
        QFile::remove(simTrace);
        if (!WriteFile(big, text)) {
            return 1;
        }
        const Child run = RunAgainstSimulator(
            {"--trace", simTrace},
            {"--report", dir.filePath(QStringLiteral("big.xml")), "--summary-json", summary,
             "--log", dir.filePath(QStringLiteral("big.log")), big});
        if (!run.ok) {
            return 1;
        }
        // Every command went to the printer: a run that skipped some would measure less.
        int received = 0;
        bench::TracedBytes(simTrace, &received);
        QFile json(summary);
        const QJsonObject o = json.open(QIODevice::ReadOnly)
                                  ? QJsonDocument::fromJson(json.readAll()).object()
                                  : QJsonObject();
        if (received != commands || o.value("sent").toInt() != commands ||
            o.value("passed").toInt() != commands) {
            std::fprintf(stderr,
                         "runner_mb_growth: a run of %d commands reached the printer with %d "
                         "and says it sent %d and passed %d\n",
                         commands, received, o.value("sent").toInt(), o.value("passed").toInt());
            return 1;
        }
        peak[k] = run.peakMb;
    }
    std::printf("runner_peak_mb_10k: %.1f\n", peak[0]);
    std::printf("runner_peak_mb_300k: %.1f\n", peak[1]);
    std::printf("runner_mb_growth: %.2f\n", peak[1] - peak[0]);
    std::fflush(stdout);

    // The check: the first 10,000 lines, 90,000 and the whole 100,000.
    const QByteArrayList lines = CheckScriptLines(100000);
    // Growth as time per line: the whole 100,000 lines over the first 10,000. (The time
    // the last 10,000 lines add, a difference of two times of a few milliseconds each,
    // drowns in the machine's noise.)
    const double first = CheckMs(lines.mid(0, 10000));
    const double all = CheckMs(lines);
    std::printf("check_ms_per_line: %.5f\n", all / 100000.0);
    std::printf("check_growth: %.2f\n", (all / 100000.0) / (first / 10000.0));
    return 0;
}
