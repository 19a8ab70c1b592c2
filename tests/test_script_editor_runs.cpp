// Runs started from the script editor, offscreen: a selection run, a whole run writing
// increments back, unencodable lines refused, the lines a run marks, and Check Script.

#include "app/TestForm.h"
#include "state/AppState.h"
#include "support/LinkFixture.h"
#include "support/RecordingSink.h"
#include "support/ScriptEditorFixture.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

class ScriptEditorRunsTest : public QObject, protected ScriptEditorFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }

    void selectionRunLeavesEditorUnchanged();
    void wholeRunWritesIncrementsBack();
    void unencodableLinesRefused_data();
    void unencodableLinesRefused();
    void runMarksItsLinesAndLeavesChangesToSave();
    void checkScriptListsWhatARunWouldRefuse_data();
    void checkScriptListsWhatARunWouldRefuse();
};

// Only the selected lines run, from a copy: the editor keeps its text, and the selection
// shows the whole lines that ran.
void ScriptEditorRunsTest::selectionRunLeavesEditorUnchanged() {
    LinkFixture f;
    Connected = true;
    f.port.setResponder(LinkFixture::Answering());
    TTestForm form;
    form.ScrMemo->setPlainText("45\n+1;91,QX000100\n46");
    form.UpdateMenus();
    Select(form.ScrMemo, 5, 3);
    form.ExecuteBt->click();

    QCOMPARE(f.port.requests().size(), 1);
    QCOMPARE(RequestCmd(f.port.requests().front()), std::uint8_t(91));
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45\n+1;91,QX000100\n46"));
    QCOMPARE(Selection(form.ScrMemo), qMakePair(3, 15));
}

// A run of the whole script: the window while it runs and after, and the incremented line
// in the editor as an edit that can be undone.
void ScriptEditorRunsTest::wholeRunWritesIncrementsBack() {
    LinkFixture f;
    Connected = true;
    TTestForm form;
    form.ScrMemo->setPlainText("+1;91,QX000100\tserial\n45");
    form.UpdateMenus();
    QString during;
    f.port.setResponder([&](const QByteArray& request) {
        during = QString("%1%2%3%4%5%6%7%8")
                     .arg(ScriptRunning)
                     .arg(form.MemoPages->currentIndex())
                     .arg(form.ScrMemo->isEnabled())
                     .arg(form.CancelBt->isEnabled())
                     .arg(form.ConnectBt->isEnabled())
                     .arg(form.LoadScriptM->isEnabled())
                     .arg(form.ExecuteBt->isEnabled())
                     .arg(form.ScriptTmr->isActive());
        return LinkFixture::Answering()(request);
    });
    form.RepeatM->trigger();  // the menu item (Ctrl+R) runs like the button

    QCOMPARE(during, QString("11010001"));
    QCOMPARE(f.port.requests().size(), 2);
    QCOMPARE(form.ScrMemo->toPlainText(), QString("+1;91,QX000101\tserial\n45"));
    QCOMPARE(QString("%1%2%3%4%5%6")
                 .arg(ScriptRunning)
                 .arg(form.ScrMemo->isEnabled())
                 .arg(form.CancelBt->isEnabled())
                 .arg(form.ConnectBt->isEnabled())
                 .arg(form.LoadScriptM->isEnabled())
                 .arg(form.ScriptTmr->isActive()),
             QString("010110"));
    QVERIFY2(form.TimerPn->text().endsWith(" seconds"), qPrintable(form.TimerPn->text()));
    form.ScrMemo->undo();
    QCOMPARE(form.ScrMemo->toPlainText(), QString("+1;91,QX000100\tserial\n45"));
}

// A line holding a character the printer cannot receive is refused in red, and stays in
// the editor as written (an increment line is not rewritten); the other lines run. The
// same for a run of the whole script and of a selection.
void ScriptEditorRunsTest::unencodableLinesRefused_data() {
    QTest::addColumn<bool>("selection");
    QTest::newRow("whole script") << false;
    QTest::newRow("selection") << true;
}

void ScriptEditorRunsTest::unencodableLinesRefused() {
    QFETCH(bool, selection);
    LinkFixture f;
    Connected = true;
    f.port.setResponder(LinkFixture::Answering());
    TTestForm form;
    RecordingSink sink;
    const QString text = QStringLiteral("45,M\u00FCller\n+1;91,\u00DC0001\n46,ok\t\u00FC");
    form.ScrMemo->setPlainText(text);
    form.UpdateMenus();
    if (selection) {
        Select(form.ScrMemo, 0, int(text.size()));
    }
    form.ExecuteBt->click();

    QCOMPARE(f.port.requests().size(), 1);
    QCOMPARE(RequestCmd(f.port.requests().front()), std::uint8_t(46));
    QCOMPARE(form.ScrMemo->toPlainText(), text);
    QCOMPARE(
        sink.lines.mid(0, 2),
        (QByteArrayList{"!! Character U+00FC is not in Windows-1251, not sent: 45,M?ller\r\n",
                        "!! Character U+00DC is not in Windows-1251, not sent: +1;91,?0001\r\n"}));
    QCOMPARE(sink.colours.mid(0, 2), (QList<LogColour>{LogRed, LogRed}));
}

// During a run the editor marks the line being executed, and a run that wrote increments
// back leaves changes to save: the status bar shows the mark and closing asks.
void ScriptEditorRunsTest::runMarksItsLinesAndLeavesChangesToSave() {
    LinkFixture f;
    Connected = true;
    TTestForm form;
    form.show();
    QVERIFY(WriteAll(path("serial.inp"), "@Serials\r\n45\r\n+1;91,QX000100\r\n"));
    QVERIFY(form.LoadScriptFile(path("serial.inp")));
    form.UpdateMenus();
    QList<int> marked;
    f.port.setResponder([&](const QByteArray& request) {
        marked << form.ScrMemo->executingLine();
        return LinkFixture::Answering()(request);
    });
    form.ExecuteBt->click();

    QCOMPARE(marked, (QList<int>{1, 2}));
    QCOMPARE(form.ScrMemo->executingLine(), -1);
    QVERIFY(form.ScrMemo->extraSelections().isEmpty());
    QCOMPARE(form.ScrMemo->toPlainText(), QString("@Serials\n45\n+1;91,QX000101\n"));
    QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("serial.inp *"));

    f.tk.queueAnswer(toolkit::Answer::Cancel);
    form.close();
    QVERIFY(form.isVisible());
    QCOMPARE(f.tk.shown().size(), size_t(1));

    // Undo takes the editor back to the file as saved: nothing left to ask about.
    form.ScrMemo->undo();
    QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("serial.inp"));
    form.close();
    QVERIFY(!form.isVisible());
    QCOMPARE(f.tk.shown().size(), size_t(1));

    // A selection run marks the lines where they stand in the editor.
    form.show();
    marked.clear();
    Select(form.ScrMemo, 9, 2);
    form.ExecuteBt->click();
    QCOMPARE(marked, (QList<int>{1}));
}

void ScriptEditorRunsTest::checkScriptListsWhatARunWouldRefuse_data() {
    unencodableLinesRefused_data();
}

// Scripts > Check Script: without a printer, nothing sent, the editor unchanged; the
// lines a run would refuse in red with their numbers, the warnings in purple.
void ScriptEditorRunsTest::checkScriptListsWhatARunWouldRefuse() {
    QFETCH(bool, selection);
    LinkFixture f;
    Connected = false;
    TTestForm form;
    RecordingSink sink;
    const QString text = QStringLiteral("45,M\u00FCller\n+1;91,\u00DC0001\n46,ok\n4S,typo");
    form.ScrMemo->setPlainText(text);
    form.UpdateMenus();
    QVERIFY(form.CheckScriptM->isEnabled());
    QVERIFY(!form.RepeatM->isEnabled());
    if (selection) {
        Select(form.ScrMemo, 0, int(text.size()));
    }
    form.CheckScriptM->trigger();

    QVERIFY(f.port.requests().empty());
    QCOMPARE(form.ScrMemo->toPlainText(), text);
    QCOMPARE(form.MemoPages->currentIndex(), 1);
    QCOMPARE(sink.lines,
             (QByteArrayList{
                 "Line 1: !! Character U+00FC is not in Windows-1251, not sent: 45,M?ller\r\n",
                 "Line 2: !! Character U+00DC is not in Windows-1251, not sent: +1;91,?0001\r\n",
                 "Line 4: warning: runs as a comment (command number 4 is not 32 to 255): "
                 "4S,typo\r\n",
                 "Script check: 2 errors, 1 warning\r\n"}));
    QCOMPARE(sink.colours, (QList<LogColour>{LogRed, LogRed, LogPurple, LogBlack}));
}

QTEST_MAIN(ScriptEditorRunsTest)
#include "test_script_editor_runs.moc"
