// The results log saved as a file: the text and HTML forms built from lines and colours,
// the choice by file type, and Save Log in the main window (offscreen), with and without
// the time of day before each line.

#include "app/LogFile.h"
#include "app/ResultsLogView.h"
#include "app/TestForm.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/LinkFixture.h"
#include "support/TestFiles.h"
#include "toolkit/Settings.h"

#include <QAction>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The fixed start of every HTML form: a UTF-8 page whose lines sit inside one pre element, so
// breaks and spacing stay as logged.
const QByteArray HtmlHead =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Results log</title>\n"
    "</head>\n<body>\n<pre>\n";
// The fixed end of every HTML form; even an empty log gives HtmlHead plus HtmlTail as HTML, while
// its text form is empty.
const QByteArray HtmlTail = "</pre>\n</body>\n</html>\n";

}  // namespace

// The pure builders and the type choice are checked first, then Save Log in the window, where the
// toolkit f.tk answers each save dialog with a queued file name and each question with a queued
// answer.
class LogFileTest : public QObject {
    Q_OBJECT

private slots:
    void forms_data() {
        QTest::addColumn<QList<LogFileLine>>("lines");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("empty log") << QList<LogFileLine>{} << QByteArray() << QByteArray();
        // Black lines get no span in HTML, and coloured lines get one with a six-digit hex colour.
        // An empty line still ends with its break: CRLF in text, LF in HTML.
        QTest::newRow("colours, black and an empty line")
            << QList<LogFileLine>{{"-> 45,\"a\"", LogBlue},
                                  {"<- [80,80,80,80,80,80](0,0),\"a\"", LogGreen},
                                  {"Script execution time 0.53 seconds", LogBlack},
                                  {"", LogBlack}}
            << QByteArray(
                   "-> 45,\"a\"\r\n<- [80,80,80,80,80,80](0,0),\"a\"\r\n"
                   "Script execution time 0.53 seconds\r\n\r\n")
            << QByteArray(
                   "<span style=\"color:#0000ff\">-&gt; 45,\"a\"</span>\n"
                   "<span style=\"color:#008000\">&lt;- [80,80,80,80,80,80](0,0),\"a\""
                   "</span>\nScript execution time 0.53 seconds\n\n");
        // The text form keeps the characters as UTF-8, control bytes included. HTML escapes <, >
        // and & and writes these control characters, apart from the tab, as \x with two upper-case
        // hex digits.
        QTest::newRow("markup, Cyrillic and control bytes from an answer")
            << QList<LogFileLine>{{QString::fromUtf8("<- \"<b>&Печат\x01\x1b\xc2\x98\t\""), LogRed}}
            << QByteArray("<- \"<b>&Печат\x01\x1b\xc2\x98\t\"\r\n")
            << QByteArray(
                   "<span style=\"color:#ff0000\">&lt;- \"&lt;b&gt;&amp;Печат"
                   "\\x01\\x1B\\x98\t\"</span>\n");
    }

    // Both forms are built from the same lines, so each row fixes the text and the HTML form
    // together.
    void forms() {
        QFETCH(QList<LogFileLine>, lines);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, html);
        QCOMPARE(LogAsText(lines), text);
        QCOMPARE(LogAsHtml(lines), HtmlHead + html + HtmlTail);
    }

    // Only the last suffix counts, in any case: .html and .htm give HTML, and anything else gives
    // text, including no suffix; "log.html.txt" shows that an inner .html is ignored.
    void typeByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("html");
        QTest::newRow("txt") << "log.txt" << false;
        QTest::newRow("no suffix") << "log" << false;
        QTest::newRow("html") << "log.html" << true;
        QTest::newRow("htm, upper case") << "LOG.HTM" << true;
        QTest::newRow("html inside the name") << "log.html.txt" << false;
    }

    void typeByName() {
        QFETCH(QString, name);
        QFETCH(bool, html);
        QCOMPARE(LogFileTypeFor(name) == LogFileType::Html, html);
    }

    // A shorter second write leaves no tail of the longer first one. A write into a missing folder
    // fails with that path in the error and leaves no other file beside log.txt.
    void writeReplacesWholeOrNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        QString error;
        QVERIFY(WriteLogFile(path, {{"a long first version of the log", LogBlack}}, &error));
        QVERIFY(WriteLogFile(path, {{"short", LogBlack}}, &error));
        QCOMPARE(ReadAll(path), QByteArray("short\r\n"));
        QVERIFY(!WriteLogFile(dir.filePath("no-such-dir/log.txt"), {{"x", LogBlack}}, &error));
        QVERIFY(error.contains("no-such-dir/log.txt"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.txt"});
    }

    // The window: what LogLine wrote, saved in both forms, colours read back from the view.
    void saveLogFromTheWindow() {
        LinkFixture f;
        TTestForm form;
        QTemporaryDir dir;
        // The lines reach this form through LogLine, and once there are lines Save Log is enabled.
        LogLine("-> 45,\"a\"", LogBlue);
        LogLine("<- [A0,80,80,80,80,80](0,0),\"a\"", LogRed);
        LogLine(FormatElapsed("Script execution time ", 1.5), LogBlack);
        QVERIFY(form.SaveLogM->isEnabled());

        f.tk.queueFileName(dir.filePath("run.txt"));
        form.SaveLogM->trigger();
        // The saved text has an empty fourth line that none of the three LogLine calls wrote, and
        // FormatElapsed shows 1.5 as "1.50".
        QCOMPARE(ReadAll(dir.filePath("run.txt")),
                 QByteArray("-> 45,\"a\"\r\n<- [A0,80,80,80,80,80](0,0),\"a\"\r\n"
                            "Script execution time 1.50 seconds\r\n\r\n"));
        // The save dialog is given LogFileFilter.
        QCOMPARE(f.tk.lastFileFilter(), LogFileFilter);

        f.tk.queueFileName(dir.filePath("run.html"));
        form.SaveLogM->trigger();
        // The same lines under an .html name give the HTML form, as typeByName expects, and
        // neither save shows a message.
        QCOMPARE(ReadAll(dir.filePath("run.html")),
                 HtmlHead +
                     "<span style=\"color:#0000ff\">-&gt; 45,\"a\"</span>\n"
                     "<span style=\"color:#ff0000\">&lt;- [A0,80,80,80,80,80](0,0),\"a\"</span>\n"
                     "Script execution time 1.50 seconds\n\n" +
                     HtmlTail);
        QVERIFY(f.tk.shown().empty());

        // An existing file is overwritten only after a Yes.
        f.tk.queueFileName(dir.filePath("run.txt"));
        LogLine("more", LogBlack);
        // With no answer queued, the overwrite question counts as No, so the file keeps its first
        // content.
        form.SaveLogM->trigger();  // the question is answered No
        QCOMPARE(f.tk.shownTexts(), QStringList{"File exists. Overwrite?"});
        QVERIFY(!ReadAll(dir.filePath("run.txt")).contains("more"));
        f.tk.queueFileName(dir.filePath("run.txt"));
        f.tk.queueAnswer(toolkit::Answer::Yes);
        form.SaveLogM->trigger();
        // After Yes the whole log is written again, so "more" follows the empty line that ended
        // the first save.
        QVERIFY(ReadAll(dir.filePath("run.txt")).endsWith("\r\n\r\nmore\r\n"));
        // The dialog proposes a dated name in the folder last used for logs.
        QCOMPARE(f.tk.lastFileDirectory(), dir.filePath("log_2011-12-14_09-05-00.txt"));
    }

    // Show Times: every line keeps the time of day it was logged at; shown, it stands
    // before each line in the view and in a saved log. The choice is remembered.
    void timesBeforeLines() {
        LinkFixture f;
        // Settings are cleared so that Show Times starts off. The clock is set half a second
        // before midnight.
        toolkit::OpenSettings()->clear();
        QTemporaryDir dir;
        f.tk.setWallClock(QDateTime(QDate(2026, 12, 12), QTime(23, 59, 59, 500)));
        {
            TTestForm form;
            form.show();
            QVERIFY(!form.ShowTimesM->isChecked());
            QVERIFY(!form.FPData->gutterShown());
            LogLine("-> 45,\"a\"", LogBlue);
            // 23:59:59.500 plus 600 ms is 00:00:00.100, the time of the second line and of the
            // empty line after it.
            f.tk.advanceMs(600);  // past midnight
            LogLine(FormatElapsed("Script execution time ", 1.5), LogBlack);

            f.tk.queueFileName(dir.filePath("plain.txt"));
            form.SaveLogM->trigger();
            // With times hidden the file has no times, although every line was stored with one.
            QCOMPARE(ReadAll(dir.filePath("plain.txt")),
                     QByteArray("-> 45,\"a\"\r\nScript execution time 1.50 seconds\r\n\r\n"));

            form.ShowTimesM->trigger();
            QVERIFY(form.FPData->gutterShown());
            f.tk.queueFileName(dir.filePath("times.txt"));
            form.SaveLogM->trigger();
            // Each time is HH:MM:SS.mmm and a space before the whole line, including the empty
            // one.
            QCOMPARE(ReadAll(dir.filePath("times.txt")),
                     QByteArray("23:59:59.500 -> 45,\"a\"\r\n"
                                "00:00:00.100 Script execution time 1.50 seconds\r\n"
                                "00:00:00.100 \r\n"));
            f.tk.queueFileName(dir.filePath("times.html"));
            form.SaveLogM->trigger();
            // In HTML the time stands before the span, so it is not coloured.
            QVERIFY(ReadAll(dir.filePath("times.html"))
                        .contains("23:59:59.500 <span style=\"color:#0000ff\">-&gt; 45,"));
        }
        // A form made after the first one is destroyed starts with times shown, so the choice
        // outlives the form. Turning it off here carries over to the third form.
        TTestForm again;
        again.show();
        QVERIFY(again.ShowTimesM->isChecked());
        QVERIFY(again.FPData->gutterShown());
        again.ShowTimesM->trigger();
        TTestForm third;
        third.show();
        QVERIFY(!third.ShowTimesM->isChecked());
    }
};

QTEST_MAIN(LogFileTest)
#include "test_log_file.moc"
