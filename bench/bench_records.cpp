// The records' costs:
// - results_overhead_ratio: tarvik-run's run of 1,000 commands with the printer pacing the
//   line at 115,200 bit/s, recorded in the station's results database, over the same run
//   with --no-results: the median of the ratios of seven pairs of runs, each pair run
//   back to back, its order swapped from pair to pair (results_recorded_ms and
//   results_unrecorded_ms: the medians of each kind);
// - claim_ms: one number claimed in the line's PostgreSQL database (a server started for
//   the benchmark on a Unix socket), median of 200;
// - forward_records_per_s: runs of 20 commands each sent from a station's database to the
//   line's, per second.

#include "BenchSupport.h"
#include "records/LineDatabase.h"
#include "records/Schema.h"
#include "records/StationRecord.h"
#include "support/PgServer.h"
#include "support/Programs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int LineBaud = 115200;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One run of tarvik-run against a fresh paced simulator: its time in ms, or -1.
double TimedRun(const QString& script, const QStringList& recordArgs) {
    QProcess sim;
    const QString port = bench::StartSimulator(sim, {"--baud", QString::number(LineBaud)});
    if (port.isEmpty()) {
        std::fprintf(stderr, "fpsim did not start\n");
        return -1;
    }
    const testsupport::MeasuredRun run = testsupport::RunTarvikRunMeasured(
        QStringList{"--port", port, "--baud", QString::number(LineBaud), "--no-pause",
                    "--color=never"} +
        recordArgs + QStringList{script});
    sim.terminate();
    sim.waitForFinished();
    if (run.exitStatus != 0) {
        std::fprintf(stderr, "tarvik-run ended with status %d\n", run.exitStatus);
        return -1;
    }
    const double ms = run.ms;
    return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Nothing of the benchmark lands in the user's own results database.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));

    QByteArray thousand;
    for (int k = 0; k < 1000; ++k) {
        thousand += "74\n";
    }
    const QString script = dir.filePath(QStringLiteral("thousand.inp"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(thousand) != thousand.size()) {
            return 1;
        }
    }
    // Pairs of runs, recorded and not, the order swapped from pair to pair: the ratio of
    // each pair sees the same moment of the machine, and the median of the pairs' ratios
    // leaves out the pairs a burst of other work fell on.
    std::vector<double> recorded;
    std::vector<double> bare;
    std::vector<double> ratios;
    constexpr int Pairs = 7;
    for (int pair = 0; pair < Pairs; ++pair) {
        const QStringList record{"--results", dir.filePath(QStringLiteral("bench.sqlite"))};
        const QStringList noRecord{"--no-results"};
        const bool recordFirst = pair % 2 == 0;
        const double first = TimedRun(script, recordFirst ? record : noRecord);
        const double second = TimedRun(script, recordFirst ? noRecord : record);
        if (first < 0 || second < 0) {
            return 1;
        }
        const double with = recordFirst ? first : second;
        const double without = recordFirst ? second : first;
        recorded.push_back(with);
        bare.push_back(without);
        ratios.push_back(with / without);
    }
    std::printf("results_recorded_ms: %.1f\n", Median(recorded));
    std::printf("results_unrecorded_ms: %.1f\n", Median(bare));
    std::printf("results_overhead_ratio: %.3f\n", Median(ratios));
    std::fflush(stdout);

    PgServer pg;
    QString error;
    if (!pg.start(&error) || !pg.createDatabase(QStringLiteral("line"), &error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    records::LineDatabase line;
    records::LineAddress address;
    if (!records::ParseLineUrl(pg.url(QStringLiteral("line")), &address, &error)) {
        return 1;
    }
    line.setAddress(address);
    if (!line.connect(&error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> claims;
    records::ClaimHolder holder;
    for (int k = 0; k < 200; ++k) {
        const QByteArray number = "label " + QByteArray::number(k).rightJustified(6, '0');
        QElapsedTimer timer;
        timer.start();
        const records::ClaimOutcome outcome =
            line.claim(90, number, QStringLiteral("bench"), QStringLiteral("s1"),
                       QStringLiteral("U1"), &holder, &error);
        claims.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (outcome != records::ClaimOutcome::Claimed) {
            std::fprintf(stderr, "claim failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("claim_ms: %.3f\n", Median(claims));
    std::fflush(stdout);

    records::StationRecord station;
    if (!station.open(dir.filePath(QStringLiteral("forward.sqlite")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    constexpr int Runs = 200;
    for (int r = 0; r < Runs; ++r) {
        records::RunStart start;
        start.runId = QStringLiteral("run-%1").arg(r);
        start.kind = QStringLiteral("script");
        start.station = QStringLiteral("s1");
        start.host = QSysInfo::machineHostName();
        start.started = records::RecordTimeNow();
        station.beginRun(start, &error);
        for (int c = 1; c <= 20; ++c) {
            records::CommandRow row;
            row.seq = c;
            row.line = c;
            row.scriptLine = "45,item";
            row.command = 45;
            row.data = "item";
            row.answer = "item";
            row.status = QByteArray(6, '\x80');
            row.verdict = QStringLiteral("passed");
            station.putCommand(start.runId, row, &error);
        }
        records::RunEnd end;
        end.ended = records::RecordTimeNow();
        if (!station.finishRun(start.runId, end, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    QElapsedTimer timer;
    timer.start();
    const records::ForwardResult forwarded = records::ForwardPending(station, line);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (forwarded.sent != Runs) {
        std::fprintf(stderr, "forwarded %d of %d: %s\n", forwarded.sent, Runs,
                     qPrintable(forwarded.error));
        return 1;
    }
    std::printf("forward_records_per_s: %.1f\n", Runs / seconds);
    return 0;
}
