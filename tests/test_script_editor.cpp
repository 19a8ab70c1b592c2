// The script editor of the main window, offscreen: whole-line selection, the script-loaded
// state and the Save item, the script's description, help, and line numbers.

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

// setUp from the fixture runs before every test function, through init.
class ScriptEditorTest : public QObject, protected ScriptEditorFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }

    void wholeLineSelection_data();
    void wholeLineSelection();
    void loadedAndSaveTransitions();
    void description_data();
    void description();
    void helpAppendsTheSyntax();
    void lineNumbers();
};

// Editor positions in "AB\nCD\nEF": A=0, B=1, break=2, C=3, D=4, break=5, E=6, F=7. Each row gives
// a selection and the whole-line range it is expected to widen to.
void ScriptEditorTest::wholeLineSelection_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("wideStart");
    QTest::addColumn<int>("wideLength");
    // The text is "AB", "CD", "EF"; a line break is one position in the editor.
    QTest::newRow("C") << 3 << 1 << true << 3 << 3;
    QTest::newRow("B and its line break") << 1 << 2 << true << 0 << 3;
    // The last line has no break after it, so the widened selection covers only "EF", with length
    // 2.
    QTest::newRow("E, last line without a break") << 6 << 1 << true << 6 << 2;
    // D, the break and E span positions 4 to 6. Widening covers both lines from C at 3, which is
    // "CD\nEF", 5 positions.
    QTest::newRow("D to E") << 4 << 3 << true << 3 << 5;
    QTest::newRow("whole line kept") << 3 << 3 << true << 3 << 3;
    // Without Shift the selection is left as it was.
    QTest::newRow("without Shift") << 4 << 1 << false << 4 << 1;
    QTest::newRow("nothing selected") << 4 << 0 << true << 4 << 0;
}

// The widening happens when the left button is released with Shift held, so the release is sent at
// the cursor.
void ScriptEditorTest::wholeLineSelection() {
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, shift);
    QFETCH(int, wideStart);
    QFETCH(int, wideLength);
    LinkFixture f;
    TTestForm form;
    form.ScrMemo->setPlainText("AB\nCD\nEF");
    Select(form.ScrMemo, start, length);
    QTest::mouseRelease(form.ScrMemo->viewport(), Qt::LeftButton,
                        shift ? Qt::ShiftModifier : Qt::NoModifier,
                        form.ScrMemo->cursorRect().center());
    QCOMPARE(Selection(form.ScrMemo), qMakePair(wideStart, wideLength));
}

// ScriptLoaded and Save Script follow the editor going empty and non-empty; loading a file
// sets ScriptLoaded whatever it holds.
void ScriptEditorTest::loadedAndSaveTransitions() {
    LinkFixture f;
    Connected = true;
    TTestForm form;
    form.UpdateMenus();
    // Three digits: ScriptLoaded, Save enabled and Execute enabled. "101" means loaded and
    // runnable but with Save off.
    auto state = [&] {
        return QString("%1%2%3")
            .arg(ScriptLoaded)
            .arg(form.SaveM->isEnabled())
            .arg(form.ExecuteBt->isEnabled());
    };
    QCOMPARE(state(), QString("000"));

    QTest::keyClicks(form.ScrMemo, "45");
    QCOMPARE(state(), QString("111"));
    form.MemoPages->setCurrentIndex(0);
    form.ClearBt->click();
    QCOMPARE(state(), QString("000"));

    // An empty file still sets ScriptLoaded, but Save stays off because the editor is empty.
    QVERIFY(WriteAll(path("empty.inp"), {}));
    f.tk.queueFileName(path("empty.inp"));
    form.LoadScriptM->trigger();
    QCOMPARE(f.tk.lastFileFilter(), QStringLiteral("FP commands (*.inp *.INP);;All files (*)"));
    QCOMPARE(state(), QString("101"));
    // Already loaded: typing makes no transition, so Save stays off.
    QTest::keyClicks(form.ScrMemo, "46");
    QCOMPARE(state(), QString("101"));

    QVERIFY(WriteAll(path("two.inp"), "45\r\n46\r\n"));
    // The load starts from the second page, and the asserts below expect it to switch back to page
    // 0.
    form.MemoPages->setCurrentIndex(1);
    f.tk.queueFileName(path("two.inp"));
    form.LoadScriptM->trigger();
    QCOMPARE(state(), QString("111"));
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45\n46\n"));
    QCOMPARE(form.MemoPages->currentIndex(), 0);
    // With no "@" description the status shows only the file name.
    QCOMPARE(form.StatusPn->text(), QString("two.inp"));

    // A cancelled dialog changes nothing.
    form.LoadScriptM->trigger();
    QCOMPARE(state(), QString("111"));
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45\n46\n"));
}

void ScriptEditorTest::description_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("status");
    // With a description the status is "name   (description)", with three spaces between them.
    QTest::newRow("no description") << QByteArray("45\r\n") << "vat.inp";
    QTest::newRow("just @") << QByteArray("@\r\n@Later\r\n") << "vat.inp";
    QTest::newRow("first @ line counts, blank before @ does not")
        << QByteArray(" @No\r\n45\r\n@Test of VAT rates\r\n@Other\r\n")
        << "vat.inp   (Test of VAT rates)";
    // The spaces around the text are kept as written in the description.
    QTest::newRow("Cyrillic, kept as written")
        << QByteArray("@ \xD2\xE5\xF1\xF2 \r\n") << QString::fromUtf8("vat.inp   ( Тест )");
    // 300 description characters are cut to 255.
    QTest::newRow("cut to 255") << "@" + QByteArray(300, 'd')
                                << "vat.inp   (" + QString(255, 'd') + ')';
}

void ScriptEditorTest::description() {
    QFETCH(QByteArray, file);
    QFETCH(QString, status);
    LinkFixture f;
    TTestForm form;
    QVERIFY(WriteAll(path("vat.inp"), file));
    QVERIFY(form.LoadScriptFile(path("vat.inp")));
    QCOMPARE(form.StatusPn->text(), status);
}

// Two triggers leave 90 lines, so the help text is appended again rather than replaced. Index 45
// opens the second copy with the syntax heading.
void ScriptEditorTest::helpAppendsTheSyntax() {
    LinkFixture f;
    TTestForm form;
    RecordingSink sink;
    form.HelpM->trigger();
    form.HelpM->trigger();
    QCOMPARE(form.MemoPages->currentIndex(), 1);
    QCOMPARE(sink.lines.size(), 90);
    QCOMPARE(sink.lines[45], QByteArray("  SCRIPT SYNTAX:\r\n\r\n"));
    QCOMPARE(sink.colours[45], LogGray);
    QCOMPARE(sink.lines[38], QByteArray("  Example: +1;91,QX000100\r\n"));
    QCOMPARE(sink.colours[38], LogPurple);
}

// The editor shows a line number beside every line, in a margin as wide as the largest.
void ScriptEditorTest::lineNumbers() {
    LinkFixture f;
    TTestForm form;
    // The form is shown so the margin and the viewport get their real geometry.
    form.show();
    QVERIFY(form.ScrMemo->gutterShown());
    const int narrow = form.ScrMemo->gutterWidth();
    QVERIFY(narrow > 0);
    QString text;
    // 120 lines need three-digit numbers, so the margin must be wider than for the short initial
    // text.
    for (int k = 0; k < 120; ++k) {
        text += QStringLiteral("45\n");
    }
    form.ScrMemo->setPlainText(text);
    QVERIFY(form.ScrMemo->gutterWidth() > narrow);
    // The text area must start to the right of the margin so that the two never overlap.
    QVERIFY(form.ScrMemo->viewport()->geometry().left() >= form.ScrMemo->gutterWidth());
}

QTEST_MAIN(ScriptEditorTest)
#include "test_script_editor.moc"
