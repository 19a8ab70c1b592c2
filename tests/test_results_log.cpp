// The results log: the elapsed-time text, the line output into the log view, and the
// double-click on a response line that reopens its status in the status dialog.

#include "app/ResultsLogView.h"
#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "link/StatusDlg.h"
#include "state/LogOutput.h"
#include "state/Windows.h"
#include "support/LinkFixture.h"
#include "support/ModalWatcher.h"
#include "toolkit/Cp1251.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

class ResultsLogTest : public QObject {
    Q_OBJECT

private slots:
    void formatElapsed_data();
    void formatElapsed();
    void responseLineStatus_data();
    void responseLineStatus();
    void linesAppendedInColour();
    void doubleClickOnResponseLine();
    void answerCannotForgeALine();
    void doubleClickOnOtherLines_data();
    void doubleClickOnOtherLines();
    void doubleClickWindow_data();
    void doubleClickWindow();
    void pressesOnTwoLines_data();
    void pressesOnTwoLines();
};

void ResultsLogTest::formatElapsed_data() {
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0") << QByteArray() << 0.0 << QByteArray("0.00 seconds\r\n");
    QTest::newRow("59.994") << QByteArray() << 59.994 << QByteArray("59.99 seconds\r\n");
    QTest::newRow("59.996 rounds up") << QByteArray() << 59.996 << QByteArray("60.00 seconds\r\n");
    QTest::newRow("60") << QByteArray() << 60.0 << QByteArray("1:0.00\r\n");
    QTest::newRow("75.5") << QByteArray() << 75.5 << QByteArray("1:15.50\r\n");
    QTest::newRow("125") << QByteArray() << 125.0 << QByteArray("2:5.00\r\n");
    QTest::newRow("3725") << QByteArray() << 3725.0 << QByteArray("62:5.00\r\n");
    // Minutes beyond the range of a 32-bit int.
    QTest::newRow("2^31 minutes") << QByteArray() << 2147483648.0 * 60 + 5
                                  << QByteArray("2147483648:5.00\r\n");
    QTest::newRow("2^40 minutes") << QByteArray() << 1099511627776.0 * 60
                                  << QByteArray("1099511627776:0.00\r\n");
    QTest::newRow("prefix, seconds") << QByteArray("Command execution time ") << 0.53
                                     << QByteArray("Command execution time 0.53 seconds\r\n");
    QTest::newRow("prefix, minutes")
        << QByteArray("Execution time: ") << 75.5 << QByteArray("Execution time: 1:15.50\r\n");
}

void ResultsLogTest::formatElapsed() {
    QFETCH(QByteArray, prefix);
    QFETCH(double, seconds);
    QFETCH(QByteArray, text);
    QCOMPARE(FormatElapsed(prefix, seconds), text);
}

void ResultsLogTest::responseLineStatus_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("status");  // empty: not a response line
    QTest::newRow("response") << QByteArray("<- [C0,88,80,80,A0,80](0,0),\"abc\"")
                              << QByteArray::fromHex("c08880 80a080");
    QTest::newRow("failed exchange")
        << QByteArray("<- [00,00,00,00,00,00](2,0),\"\"") << QByteArray(6, '\0');
    QTest::newRow("lower-case digits")
        << QByteArray("<- [c0,80,80,80,80,ff](1,3),\"\"") << QByteArray::fromHex("c08080 8080ff");
    QTest::newRow("request") << QByteArray("-> 74,\"<- [80,80,80,80,80,80]\"") << QByteArray();
    QTest::newRow("time") << QByteArray("Command execution time 0.53 seconds") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("cut short") << QByteArray("<- [80,80,80,80,80,8") << QByteArray();
    QTest::newRow("not hexadecimal")
        << QByteArray("<- [80,80,8G,80,80,80](0,0),\"\"") << QByteArray();
}

void ResultsLogTest::responseLineStatus() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, status);
    const auto got = ResponseLineStatus(line);
    if (status.isEmpty()) {
        QVERIFY(!got);
    } else {
        QVERIFY(got);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(got->data()), 6), status);
    }
}

// The log as the writers fill it: one block per line, each in its colour, every
// elapsed-time line followed by an empty one, overlong texts cut, the view at the end.
void ResultsLogTest::linesAppendedInColour() {
    LinkFixture f;
    ResultsLogView log;
    log.resize(400, 120);
    log.show();
    InstallLogSink(&log);
    LogLine("-> 45,\"a\\tb\"", LogBlue);
    LogLine(ToCp1251(QStringLiteral("<- [80,80,80,80,80,80](0,0),\"Край\"")), LogGreen);
    LogLine(FormatElapsed("Command execution time ", 0.53), LogBlack);
    LogLine(QByteArray(1500, 'x'), LogRed);
    for (int k = 0; k < 50; ++k) {
        LogLine("-> 74,\"\"", LogBlue);
    }
    log.flush();

    const QTextDocument* doc = log.document();
    const QStringList expected = {
        "-> 45,\"a\\tb\"", QStringLiteral("<- [80,80,80,80,80,80](0,0),\"Край\""),
        "Command execution time 0.53 seconds", "", QString(MaxLogLineText, 'x')};
    const QList<QColor> colours = {Qt::blue, QColor(0, 128, 0), Qt::black, Qt::black, Qt::red};
    for (int k = 0; k < expected.size(); ++k) {
        const QTextBlock block = doc->findBlockByNumber(k);
        QCOMPARE(block.text(), expected[k]);
        QTextCursor at(block);
        at.movePosition(QTextCursor::NextCharacter);
        if (!block.text().isEmpty()) {
            QCOMPARE(at.charFormat().foreground().color(), colours[k]);
        }
    }
    // 54 lines, an empty one after the time line, and the empty block the last CR LF opens.
    QCOMPARE(doc->blockCount(), 54 + 1 + 1);
    QCOMPARE(log.textCursor().position(), doc->characterCount() - 1);
    // Scrolled down far enough to show the newest line.
    QVERIFY(log.verticalScrollBar()->value() > 0);
    const QTextBlock newest = doc->findBlockByNumber(doc->blockCount() - 2);
    QVERIFY(log.viewport()->rect().contains(log.cursorRect(QTextCursor(newest))));
    QVERIFY(log.isReadOnly());
}

// A CR or LF in a printer's answer (or a request's data) is data: it shows as a mark in
// its one line, and no answer can put a line of its own into the log. Line breaks at the
// end of a text still end lines (an elapsed time is followed by an empty line).
void ResultsLogTest::answerCannotForgeALine() {
    LinkFixture f;
    ResultsLogView log;
    InstallLogSink(&log);
    LogLine("-> 45,\"a\nb\"", LogBlue);
    LogLine("<- [80,80,80,80,80,80](0,0),\"x\r\n<- [C0,80,80,80,80,80](0,0),\"\r\"", LogGreen);
    LogLine(FormatElapsed("Command execution time ", 0.5), LogBlack);
    const QStringList expected = {
        QStringLiteral("-> 45,\"a\u2193b\""),
        QStringLiteral(
            "<- [80,80,80,80,80,80](0,0),\"x\u2190\u2193<- [C0,80,80,80,80,80](0,0),\"\u2190\""),
        "Command execution time 0.50 seconds", ""};
    QCOMPARE(log.lineCount(), expected.size());
    for (int k = 0; k < expected.size(); ++k) {
        QCOMPARE(log.lineText(k), expected[k]);
    }
    InstallLogSink(nullptr);
}

namespace {

// A shown log view holding a request, a response and a time line, with the status dialog
// in place; clicks are timed on the test clock.
struct LogClickFixture {
    LinkFixture link;
    TStatusDlg dialog;
    ResultsLogView log;
    QStringList ticked;  // names of the ticked boxes when the dialog was shown
    ModalWatcher watcher{[this](QDialog* shown) {
        for (QCheckBox* box : shown->findChildren<QCheckBox*>()) {
            if (box->isChecked()) {
                ticked << box->objectName();
            }
        }
    }};

    LogClickFixture() {
        StatusDlg = &dialog;
        log.resize(600, 300);
        log.show();
        InstallLogSink(&log);
        LogLine("-> 74,\"\"", LogBlue);
        LogLine("<- [C0,88,84,80,A0,80](0,0),\"\"", LogGreen);
        LogLine(FormatElapsed("Command execution time ", 0.05), LogBlack);
        log.flush();
    }
    ~LogClickFixture() { StatusDlg = nullptr; }

    // A point inside line `line`, `column` characters in.
    QPoint pointIn(int line, int column) {
        QTextCursor at(log.document()->findBlockByNumber(line));
        at.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, column);
        return log.cursorRect(at).center() + QPoint(1, 0);
    }
    // Two left-button presses `gapMs` apart on the test clock.
    void clickTwice(const QPoint& at, int gapMs) {
        QTest::mouseClick(log.viewport(), Qt::LeftButton, {}, at);
        link.tk.advanceMs(gapMs);
        QTest::mouseClick(log.viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
};

}  // namespace

void ResultsLogTest::doubleClickOnResponseLine() {
    LogClickFixture f;
    ErrorFlags = ErrNoResponse;  // from the last exchange; the click leaves it alone
    const QPoint at = f.pointIn(1, 6);
    QTest::mouseClick(f.log.viewport(), Qt::LeftButton, {}, at);
    const int caret = f.log.textCursor().position();
    f.link.tk.advanceMs(100);
    QTest::mouseDClick(f.log.viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();

    QCOMPARE(f.watcher.shown(), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(StatusBytes), 6),
             QByteArray::fromHex("c08884 80a080"));
    // S0.6 cover open, S2.2 end of the control tape, S4.5 common fiscal error; S1.3 has no
    // box. The timeout box comes from ErrorFlags.
    f.ticked.sort();
    QCOMPARE(f.ticked, (QStringList{"Status06", "Status22", "Status45", "Status_Timeout"}));
    QVERIFY(!f.log.textCursor().hasSelection());
    QCOMPARE(f.log.textCursor().position(), caret);
}

void ResultsLogTest::doubleClickOnOtherLines_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("request") << 0 << 4;
    QTest::newRow("time") << 2 << 10;
    QTest::newRow("empty line after the time") << 3 << 0;
}

void ResultsLogTest::doubleClickOnOtherLines() {
    QFETCH(int, line);
    QFETCH(int, column);
    LogClickFixture f;
    const QPoint at = f.pointIn(line, column);
    QTest::mouseClick(f.log.viewport(), Qt::LeftButton, {}, at);
    const int caret = f.log.textCursor().position();
    f.link.tk.advanceMs(100);
    QTest::mouseDClick(f.log.viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    QCOMPARE(f.watcher.shown(), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(StatusBytes), 6), QByteArray(6, '\0'));
    QVERIFY(!f.log.textCursor().hasSelection());
    QCOMPARE(f.log.textCursor().position(), caret);
}

// The window is the log's own 0.216 seconds, whatever the desktop's setting; a press at
// the very start of the response line belongs to that line.
void ResultsLogTest::doubleClickWindow_data() {
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("opened");
    QTest::newRow("at once") << 0 << 8 << 1;
    QTest::newRow("0.216 s") << 216 << 8 << 1;
    QTest::newRow("0.217 s") << 217 << 8 << 0;
    QTest::newRow("0.3 s") << 300 << 8 << 0;
    QTest::newRow("start of the line") << 50 << 0 << 1;
}

void ResultsLogTest::doubleClickWindow() {
    QFETCH(int, gapMs);
    QFETCH(int, column);
    QFETCH(int, opened);
    LogClickFixture f;
    QPoint at = f.pointIn(1, column);
    if (column == 0) {
        at = QPoint(1, at.y());  // the left edge of the text
    }
    f.clickTwice(at, gapMs);
    QCOMPARE(f.watcher.shown(), opened);
}

// Two quick presses on different lines: the second press's line decides, and the caret
// stays where that press put it.
void ResultsLogTest::pressesOnTwoLines_data() {
    QTest::addColumn<int>("firstLine");
    QTest::addColumn<int>("secondLine");
    QTest::addColumn<int>("opened");
    QTest::newRow("request, then response") << 0 << 1 << 1;
    QTest::newRow("response, then request") << 1 << 0 << 0;
}

void ResultsLogTest::pressesOnTwoLines() {
    QFETCH(int, firstLine);
    QFETCH(int, secondLine);
    QFETCH(int, opened);
    LogClickFixture f;
    QTest::mouseClick(f.log.viewport(), Qt::LeftButton, {}, f.pointIn(firstLine, 5));
    f.link.tk.advanceMs(100);
    QTest::mouseClick(f.log.viewport(), Qt::LeftButton, {}, f.pointIn(secondLine, 5));
    QCoreApplication::processEvents();
    QCOMPARE(f.watcher.shown(), opened);
    QCOMPARE(f.log.textCursor().block().blockNumber(), secondLine);
    QVERIFY(!f.log.textCursor().hasSelection());
}

QTEST_MAIN(ResultsLogTest)
#include "test_results_log.moc"
