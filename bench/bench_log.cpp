// Cost of appending coloured lines to the results log as it grows to 100,000 lines, through
// LogLine into the shown log view, at the start and at the end:
// - as a run appends them: each line followed by the window's event handling, the view
//   taking the lines in batches and repainting at most about 30 times a second;
// - at worst: each line flushed into the document and repainted on its own, as when every
//   line is followed by a wait.
// The lines between are appended and flushed a thousand at a time to keep the run short.

#include "app/ResultsLogView.h"
#include "state/LogOutput.h"
#include "toolkit/Fonts.h"

#include <QApplication>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int TotalLines = 100000;
constexpr int Sample = 1000;

enum class Show { Batched, EachLine, Silent };

// Appends lines [from, to) as a script run writes them (request, response, time). Batched:
// the window handles its events after every line. EachLine: every line is also flushed
// before the events, so it is painted on its own. Silent: a flush every thousand lines.
double AppendMs(ResultsLogView& log, int from, int to, Show show) {
    static const LogColour colours[] = {LogBlue, LogGreen, LogBlack};
    const auto start = Clock::now();
    for (int k = from; k < to; ++k) {
        QByteArray text;
        switch (k % 3) {
            case 0:
                text = "-> 74,\"line " + QByteArray::number(k) + '"';
                break;
            case 1:
                text = "<- [80,80,80,80,80,80](0,0),\"\"";
                break;
            default:
                text = FormatElapsed("Command execution time ", 0.05);
                break;
        }
        LogLine(text, colours[k % 3]);
        if (show == Show::EachLine) {
            log.flush();
        }
        if (show != Show::Silent) {
            QCoreApplication::processEvents();
        } else if (k % 1000 == 0) {
            log.flush();
        }
    }
    log.flush();
    QCoreApplication::processEvents();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ResultsLogView log;
    log.setFont(toolkit::CourierFont(19, true));
    log.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log.resize(1000, 700);
    log.show();
    QCoreApplication::processEvents();
    InstallLogSink(&log);

    const double first = AppendMs(log, 0, Sample, Show::Batched);
    const double firstEach = AppendMs(log, Sample, 2 * Sample, Show::EachLine);
    AppendMs(log, 2 * Sample, TotalLines - 2 * Sample, Show::Silent);
    const double last = AppendMs(log, TotalLines - 2 * Sample, TotalLines - Sample, Show::Batched);
    const double lastEach = AppendMs(log, TotalLines - Sample, TotalLines, Show::EachLine);
    UninstallLogSink(&log);

    std::printf("log_append_ms_first_1k: %.1f\n", first);
    std::printf("log_append_ms_last_1k: %.1f\n", last);
    std::printf("log_append_growth: %.2f\n", last / first);
    std::printf("log_append_each_painted_ms_first_1k: %.1f\n", firstEach);
    std::printf("log_append_each_painted_ms_last_1k: %.1f\n", lastEach);
    std::printf("log_append_each_painted_growth: %.2f\n", lastEach / firstEach);
    return 0;
}
