// The journal view at scale: 1,000,000 journal lines of the simulated printer (about
// 40 MB) in the shown journal window.
//   journal_widen_ms     a mouse-up that widens a selection of 1,000 lines near the end of
//                        the view to whole lines, with the repaint it causes (median of
//                        several);
//   journal_sha1_ratio   the SHA-1 button's time over the whole view, against sha1sum of
//                        the same bytes from a file in the same run (median of several
//                        each; sha1sum's time includes starting the program, as an
//                        operator would run it).
// journal_view_fill_s is the time the view took to take the lines (appended as a read
// appends them), journal_sha1_s and journal_sha1sum_s the two times of the ratio.

#include "journal/Journal.h"
#include "sim/Journal.h"
#include "state/AppState.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Lines = 1000000;
constexpr int SelectedLines = 1000;
constexpr int Repeats = 5;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Selects from inside line `first` to inside line `last` (as a drag would leave it).
void SelectInside(JournalView& view, int first, int last) {
    view.setSelection(view.lineStart(first) + 3, view.lineStart(last) + 2);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    toolkit::WidgetToolkit widgetToolkit;
    toolkit::install(&widgetToolkit);
    Connected = false;

    fpsim::JournalOptions options;
    options.lines = Lines;
    const fpsim::Journal journal(options);
    QByteArray bytes;
    bytes.reserve(journal.usedBytes());
    for (int i = 0; i < journal.lineCount(); ++i) {
        bytes += journal.line(i);
        bytes += "\r\n";
    }

    TJournalForm form;
    form.show();
    QApplication::processEvents();
    JournalView& view = *form.JnlData;

    const auto fillStart = Clock::now();
    for (int i = 0; i < journal.lineCount(); ++i) {
        view.appendLine(journal.line(i));
    }
    view.flush();
    QApplication::processEvents();
    const double fillSeconds = SecondsSince(fillStart);
    if (view.lineCount() != Lines) {
        std::fprintf(stderr, "the view holds %d lines of %d\n", view.lineCount(), Lines);
        return 1;
    }
    form.UpdateJournalButtons(true);

    // A mouse-up that widens 1,000 lines near the end.
    std::vector<double> widen;
    const int first = Lines - SelectedLines - 500;
    const int last = first + SelectedLines - 1;
    for (int k = 0; k < Repeats; ++k) {
        SelectInside(view, first, last);
        QApplication::processEvents();
        const QPoint at = view.pointAt(view.cursorPosition());
        const auto start = Clock::now();
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
        view.viewport()->repaint();
        widen.push_back(SecondsSince(start) * 1000);
    }
    if (view.selectionStart() != view.lineStart(first) ||
        view.selectionEnd() != view.lineStart(last + 1)) {
        std::fprintf(stderr, "the selection was not widened to whole lines\n");
        return 1;
    }

    // The SHA-1 button over the whole view, against sha1sum of the same bytes.
    const QByteArray expected =
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper();
    std::vector<double> button;
    for (int k = 0; k < Repeats; ++k) {
        view.selectAll();
        const auto start = Clock::now();
        form.ShaBtClick();
        button.push_back(SecondsSince(start));
        if (form.StatusPn->text() != "SHA-1: " + QString::fromLatin1(expected)) {
            std::fprintf(stderr, "SHA-1 button: %s\n", qPrintable(form.StatusPn->text()));
            return 1;
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::vector<double> sha1sum;
    for (int k = 0; k < Repeats; ++k) {
        QProcess process;
        const auto start = Clock::now();
        process.start(QStringLiteral("sha1sum"), {path});
        process.waitForFinished(-1);
        sha1sum.push_back(SecondsSince(start));
        if (!process.readAllStandardOutput().startsWith(expected.toLower())) {
            std::fprintf(stderr, "sha1sum failed\n");
            return 1;
        }
    }

    const double sha1Seconds = Median(button);
    const double sha1sumSeconds = Median(sha1sum);
    std::printf("journal_view_fill_s: %.2f\n", fillSeconds);
    std::printf("journal_view_mb: %.1f\n", bytes.size() / 1e6);
    std::printf("journal_widen_ms: %.2f\n", Median(widen));
    std::printf("journal_sha1_s: %.3f\n", sha1Seconds);
    std::printf("journal_sha1sum_s: %.3f\n", sha1sumSeconds);
    std::printf("journal_sha1_ratio: %.2f\n", sha1Seconds / sha1sumSeconds);
    return 0;
}
