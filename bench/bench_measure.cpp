// The cost of measurements on a run: measure_overhead_ratio is a paced run (the simulated
// printer at 115,200 bit/s, each byte taking its time on the line) of a script with a limit
// on every command, over the same run without limits. The fastest of several rounds of
// each, taken in turn, so that a moment of the machine's load weighs little.

#include "script/Measurements.h"
#include "script/ScriptInterpreter.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/SimLink.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Commands = 400;
constexpr int Rounds = 4;

// Takes the log lines as a log would, keeping only their count.
class CountingSink : public LogSink {
public:
    void appendLine(const QByteArray& line, LogColour) override { bytes += line.size(); }
    long long bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SimLink link;
    QString error;
    if (!link.open(QStringLiteral("115200"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    link.sim.setPacing(true);
    Connected = true;

    QList<QByteArray> lines;
    QByteArray limits;
    for (int k = 0; k < Commands; ++k) {
        lines << "45," + QByteArray::number(k % 100) + ".5,V,item " + QByteArray::number(k);
        // Alternating kinds, every one evaluated on the answer.
        limits += QByteArray::number(k + 1) + ":45 m" + QByteArray::number(k) +
                  (k % 2 ? " field 1 in 0..100 margin 1 unit V\n" : " field 3 ~ \"^item \\d+$\"\n");
    }
    const script::LimitsFile file = script::ParseLimits(limits);
    if (!file.problems.isEmpty()) {
        std::fprintf(stderr, "limits: %s\n", file.problems[0].text.constData());
        return 1;
    }
    CountingSink sink;
    InstallLogSink(&sink);

    auto runOnce = [&](bool measured) {
        script::PlainScriptLines script(lines);
        std::unique_ptr<script::Measurer> measurer;
        if (measured) {
            measurer = std::make_unique<script::Measurer>(file.limits);
        }
        const auto start = Clock::now();
        script::RunScript(script);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (measured && measurer->measured() != Commands) {
            std::fprintf(stderr, "measured %d of %d\n", measurer->measured(), Commands);
        }
        return ms;
    };
    double plain = 1e300;
    double measured = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        plain = std::min(plain, runOnce(false));
        measured = std::min(measured, runOnce(true));
    }
    UninstallLogSink(&sink);
    std::printf("measure_plain_ms: %.1f\n", plain);
    std::printf("measure_limits_ms: %.1f\n", measured);
    std::printf("measure_overhead_ratio: %.4f\n", measured / plain);
    return 0;
}
