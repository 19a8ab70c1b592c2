// Cost of appending coloured lines to the results log as it grows: 100,000 lines through
// LogLine into the shown log view, which scrolls to each new line. The first and the last
// thousand lines are each followed by the window's event handling, so the view also
// repaints every line there; the lines between repaint every hundred lines to keep the
// run short.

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

// Appends lines [from, to) as a script run writes them (request, response, time) and lets
// the window handle its events (repaint) after every `eventsEvery` lines.
double AppendMs(int from, int to, int eventsEvery) {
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
        if (k % eventsEvery == 0) {
            QCoreApplication::processEvents();
        }
    }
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

    const double first = AppendMs(0, Sample, 1);
    AppendMs(Sample, TotalLines - Sample, 100);
    const double last = AppendMs(TotalLines - Sample, TotalLines, 1);
    UninstallLogSink(&log);

    std::printf("log_append_ms_first_1k: %.1f\n", first);
    std::printf("log_append_ms_last_1k: %.1f\n", last);
    std::printf("log_append_growth: %.2f\n", last / first);
    return 0;
}
