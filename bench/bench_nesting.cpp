// Time of a script whose repeat blocks nest deeply: 1,000 levels (the most a run opens)
// and 4,000 and 16,000 levels, where the levels beyond 1,000 are refused line by line.
// The time per line should not grow with the depth.

#include "script/ScriptInterpreter.h"
#include "state/LogOutput.h"
#include "support/ScriptedToolkit.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

class CountingSink : public LogSink {
public:
    void appendLine(const QByteArray&, LogColour) override { ++lines; }
    long lines = 0;
};

// `depth` nested repeat blocks, each run once, with a comment line inside.
QList<QByteArray> NestedRepeats(int depth) {
    QList<QByteArray> lines;
    for (int k = 0; k < depth; ++k) {
        lines << "*1,L" + QByteArray::number(k);
    }
    lines << "x";
    for (int k = depth - 1; k >= 0; --k) {
        lines << ":L" + QByteArray::number(k);
    }
    return lines;
}

double RunMs(int depth) {
    script::PlainScriptLines lines(NestedRepeats(depth));
    const auto start = Clock::now();
    script::RunScriptLines(lines, 0, lines.count());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    toolkit::ScriptedToolkit tk;
    toolkit::install(&tk);
    CountingSink sink;
    InstallLogSink(&sink);

    const double ms1000 = RunMs(1000);
    const double ms4000 = RunMs(4000);
    const double ms16000 = RunMs(16000);
    std::printf("script_nesting_1000_ms: %.1f\n", ms1000);
    std::printf("script_nesting_4000_ms: %.1f\n", ms4000);
    std::printf("script_nesting_16000_ms: %.1f\n", ms16000);
    // Time per line at 16,000 levels over time per line at 4,000.
    std::printf("script_nesting_growth: %.2f\n", (ms16000 / 16000) / (ms4000 / 4000));

    UninstallLogSink(&sink);
    toolkit::install(nullptr);
    return 0;
}
