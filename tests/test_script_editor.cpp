// The script editor of the main window, offscreen: whole-line selection, the script-loaded
// state and the Save item, script files, help, and runs started from the window.

#include "app/TestForm.h"
#include "script/ScriptFiles.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "support/LinkFixture.h"
#include "toolkit/Cp1251.h"

#include <sys/stat.h>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

namespace {

class RecordingSink : public LogSink {
public:
    RecordingSink() { InstallLogSink(this); }
    ~RecordingSink() override { UninstallLogSink(this); }
    void appendLine(const QByteArray& line, LogColour colour) override {
        lines << line;
        colours << colour;
    }
    QByteArrayList lines;
    QList<LogColour> colours;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void Select(QPlainTextEdit* memo, int start, int length) {
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
}

QPair<int, int> Selection(const QPlainTextEdit* memo) {
    const QTextCursor cursor = memo->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

}  // namespace

class ScriptEditorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void wholeLineSelection_data();
    void wholeLineSelection();
    void loadedAndSaveTransitions();
    void description_data();
    void description();
    void saveOverExistingFileAsksFirst();
    void everyByteSurvivesLoadAndSave();
    void lineEnds_data();
    void lineEnds();
    void unreadableAndUnwritableFiles();
    void onlyRegularFilesWithinTheLimit_data();
    void onlyRegularFilesWithinTheLimit();
    void helpAppendsTheSyntax();
    void selectionRunLeavesEditorUnchanged();
    void wholeRunWritesIncrementsBack();
    void unencodableLinesRefused_data();
    void unencodableLinesRefused();
    void unsavedChangesAsked_data();
    void unsavedChangesAsked();
    void runMarksItsLinesAndLeavesChangesToSave();
    void lineNumbers();
    void checkScriptListsWhatARunWouldRefuse_data();
    void checkScriptListsWhatARunWouldRefuse();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void ScriptEditorTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void ScriptEditorTest::wholeLineSelection_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("wideStart");
    QTest::addColumn<int>("wideLength");
    // The text is "AB", "CD", "EF"; a line break is one position in the editor.
    QTest::newRow("C") << 3 << 1 << true << 3 << 3;
    QTest::newRow("B and its line break") << 1 << 2 << true << 0 << 3;
    QTest::newRow("E, last line without a break") << 6 << 1 << true << 6 << 2;
    QTest::newRow("D to E") << 4 << 3 << true << 3 << 5;
    QTest::newRow("whole line kept") << 3 << 3 << true << 3 << 3;
    QTest::newRow("without Shift") << 4 << 1 << false << 4 << 1;
    QTest::newRow("nothing selected") << 4 << 0 << true << 4 << 0;
}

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

    QVERIFY(WriteAll(path("empty.inp"), {}));
    f.tk.queueFileName(path("empty.inp"));
    form.LoadScriptM->trigger();
    QCOMPARE(f.tk.lastFileFilter(), QStringLiteral("FP commands (*.inp *.INP);;All files (*)"));
    QCOMPARE(state(), QString("101"));
    // Already loaded: typing makes no transition, so Save stays off.
    QTest::keyClicks(form.ScrMemo, "46");
    QCOMPARE(state(), QString("101"));

    QVERIFY(WriteAll(path("two.inp"), "45\r\n46\r\n"));
    form.MemoPages->setCurrentIndex(1);
    f.tk.queueFileName(path("two.inp"));
    form.LoadScriptM->trigger();
    QCOMPARE(state(), QString("111"));
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45\n46\n"));
    QCOMPARE(form.MemoPages->currentIndex(), 0);
    QCOMPARE(form.StatusPn->text(), QString("two.inp"));

    // A cancelled dialog changes nothing.
    form.LoadScriptM->trigger();
    QCOMPARE(state(), QString("111"));
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45\n46\n"));
}

void ScriptEditorTest::description_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("status");
    QTest::newRow("no description") << QByteArray("45\r\n") << "vat.inp";
    QTest::newRow("just @") << QByteArray("@\r\n@Later\r\n") << "vat.inp";
    QTest::newRow("first @ line counts, blank before @ does not")
        << QByteArray(" @No\r\n45\r\n@Test of VAT rates\r\n@Other\r\n")
        << "vat.inp   (Test of VAT rates)";
    QTest::newRow("Cyrillic, kept as written")
        << QByteArray("@ \xD2\xE5\xF1\xF2 \r\n") << QString::fromUtf8("vat.inp   ( Тест )");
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

void ScriptEditorTest::saveOverExistingFileAsksFirst() {
    LinkFixture f;
    TTestForm form;
    QVERIFY(WriteAll(path("old.inp"), "old\r\n"));
    QTest::keyClicks(form.ScrMemo, "45");
    form.ScrMemo->appendPlainText("@Saved");

    f.tk.queueFileName(path("old.inp"));
    form.SaveM->trigger();
    QCOMPARE(f.tk.shown().size(), size_t(1));
    QCOMPARE(f.tk.shown().front().text, QStringLiteral("File exists. Overwrite?"));
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Save script"));
    QCOMPARE(f.tk.shown().front().buttons, toolkit::Buttons::YesNo);
    QCOMPARE(ReadAll(path("old.inp")), QByteArray("old\r\n"));
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45\n@Saved"));

    f.tk.queueFileName(path("old.inp"));
    f.tk.queueAnswer(toolkit::Answer::Yes);
    form.SaveM->trigger();
    QCOMPARE(ReadAll(path("old.inp")), QByteArray("45\r\n@Saved\r\n"));
    QCOMPARE(form.StatusPn->text(), QString("old.inp   (Saved)"));

    // A new file is written without a question.
    f.tk.clearShown();
    f.tk.queueFileName(path("new.inp"));
    form.SaveM->trigger();
    QVERIFY(f.tk.shown().empty());
    QCOMPARE(ReadAll(path("new.inp")), QByteArray("45\r\n@Saved\r\n"));
    QCOMPARE(form.StatusPn->text(), QString("new.inp   (Saved)"));
}

// Every byte value but the line ends, 0x98 and the no-break space included, comes back
// unchanged; CR LF ends the lines.
void ScriptEditorTest::everyByteSurvivesLoadAndSave() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != '\n' && b != '\r') {
            bytes += char(b);
        }
        if (b == 0x7F) {
            bytes += "\r\n";
        }
    }
    bytes += "\r\n";
    LinkFixture f;
    TTestForm form;
    QVERIFY(WriteAll(path("all.inp"), bytes));
    QVERIFY(form.LoadScriptFile(path("all.inp")));
    QCOMPARE(form.ScrMemo->document()->blockCount(), 3);
    QVERIFY(form.ScrMemo->document()->firstBlock().next().text().contains(QChar(0x98)));
    f.tk.queueFileName(path("copy.inp"));
    form.SaveM->trigger();
    QCOMPARE(ReadAll(path("copy.inp")), bytes);
}

// CR LF, a lone LF and a lone CR each end a line; saving writes CR LF after every line.
void ScriptEditorTest::lineEnds_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("editor");
    QTest::newRow("CR only") << QByteArray("@Cr\r45\r46\r") << QString("@Cr\n45\n46\n");
    QTest::newRow("CR only, no end") << QByteArray("45\r46") << QString("45\n46");
    QTest::newRow("mixed") << QByteArray("45\r\n46\n47\r48") << QString("45\n46\n47\n48");
    QTest::newRow("CR before CR LF") << QByteArray("45\r\r\n46") << QString("45\n\n46");
    QTest::newRow("LF CR") << QByteArray("45\n\r46") << QString("45\n\n46");
}

void ScriptEditorTest::lineEnds() {
    QFETCH(QByteArray, file);
    QFETCH(QString, editor);
    LinkFixture f;
    TTestForm form;
    QVERIFY(WriteAll(path("ends.inp"), file));
    QVERIFY(form.LoadScriptFile(path("ends.inp")));
    QCOMPARE(form.ScrMemo->toPlainText(), editor);
    QByteArray expected = editor.toLatin1();
    if (!expected.endsWith('\n')) {
        expected += '\n';
    }
    expected.replace("\n", "\r\n");
    f.tk.queueFileName(path("saved.inp"));
    form.SaveM->trigger();
    QCOMPARE(ReadAll(path("saved.inp")), expected);
    if (file.startsWith('@')) {
        QCOMPARE(form.StatusPn->text(), QStringLiteral("saved.inp   (Cr)"));
    }
}

void ScriptEditorTest::unreadableAndUnwritableFiles() {
    LinkFixture f;
    TTestForm form;
    QTest::keyClicks(form.ScrMemo, "45");
    f.tk.queueFileName(path("missing.inp"));
    form.LoadScriptM->trigger();
    // The typed text is unsaved: the question comes first (answered Discard).
    QCOMPARE(f.tk.shown().size(), size_t(2));
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Unsaved script"));
    QCOMPARE(f.tk.shown().back().title, QStringLiteral("Error"));
    QVERIFY(f.tk.shown().back().text.contains("missing.inp"));
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45"));
    QVERIFY(ScriptLoaded);

    f.tk.clearShown();
    f.tk.queueFileName(path("no-such-folder/x.inp"));
    form.SaveM->trigger();
    QCOMPARE(f.tk.shown().size(), size_t(1));
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Error"));
    QVERIFY(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45"));
}

void ScriptEditorTest::onlyRegularFilesWithinTheLimit_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "it is not a regular file";
    QTest::newRow("device") << "/dev/zero"
                            << "it is not a regular file";
    QTest::newRow("over the limit") << "large"
                                    << "it holds 8,388,609 bytes, more than the 8,388,608 "
                                       "bytes it may have";
    QTest::newRow("at the limit") << "limit" << QString();
}

// A script is read only from a regular file of at most 8 MiB: a FIFO, /dev/zero or a
// larger file is refused at once with the reason, never read without end.
void ScriptEditorTest::onlyRegularFilesWithinTheLimit() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString file = kind;
    if (kind == "fifo") {
        file = path("fifo.inp");
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == "large" || kind == "limit") {
        file = path("large.inp");
        QFile large(file);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(script::MaxScriptFileBytes + (kind == "large" ? 1 : 0)));
    }
    QByteArray bytes;
    QString error;
    const bool read = script::ReadScriptFile(file, &bytes, &error);
    QCOMPARE(read, reason.isEmpty());
    if (read) {
        QCOMPARE(bytes.size(), script::MaxScriptFileBytes);
    } else {
        QCOMPARE(error, "Cannot open the script file " + file + ": " + reason);
    }
}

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

// Only the selected lines run, from a copy: the editor keeps its text, and the selection
// shows the whole lines that ran.
void ScriptEditorTest::selectionRunLeavesEditorUnchanged() {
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
void ScriptEditorTest::wholeRunWritesIncrementsBack() {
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
void ScriptEditorTest::unencodableLinesRefused_data() {
    QTest::addColumn<bool>("selection");
    QTest::newRow("whole script") << false;
    QTest::newRow("selection") << true;
}

void ScriptEditorTest::unencodableLinesRefused() {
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

// Closing the window, loading another script or clearing the editor asks first while the
// editor holds unsaved changes: Save writes them (and the action goes on), Discard drops
// them, Cancel keeps everything as it was.
void ScriptEditorTest::unsavedChangesAsked_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<toolkit::Answer>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QByteArray>("fileAfter");
    const QByteArray saved = "45\r\n", changed = "45,x\r\n";
    for (const QString action : {"close", "load", "clear"}) {
        const QByteArray name = action.toLatin1();
        QTest::newRow(name + ", save") << action << toolkit::Answer::Save << true << changed;
        QTest::newRow(name + ", discard") << action << toolkit::Answer::Discard << true << saved;
        QTest::newRow(name + ", cancel") << action << toolkit::Answer::Cancel << false << saved;
    }
}

void ScriptEditorTest::unsavedChangesAsked() {
    QFETCH(QString, action);
    QFETCH(toolkit::Answer, answer);
    QFETCH(bool, goesOn);
    QFETCH(QByteArray, fileAfter);
    LinkFixture f;
    TTestForm form;
    form.show();
    QVERIFY(WriteAll(path("run.inp"), "45\r\n"));
    QVERIFY(WriteAll(path("other.inp"), "46\r\n"));
    QVERIFY(form.LoadScriptFile(path("run.inp")));
    QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("run.inp"));

    // Nothing changed yet: no question.
    f.tk.queueFileName(path("run.inp"));
    form.LoadScriptM->trigger();
    QVERIFY(f.tk.shown().empty());

    form.ScrMemo->moveCursor(QTextCursor::EndOfLine);
    QTest::keyClicks(form.ScrMemo, ",x");
    QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("run.inp *"));

    f.tk.queueAnswer(answer);
    if (answer == toolkit::Answer::Save) {
        // The save dialog proposes the script's own file; saving over it asks as ever.
        f.tk.queueFileName(path("run.inp"));
        f.tk.queueAnswer(toolkit::Answer::Yes);
    }
    QString expectedText = QStringLiteral("45,x\n");
    if (action == "close") {
        form.close();
        QCOMPARE(form.isVisible(), !goesOn);
    } else if (action == "load") {
        f.tk.queueFileName(path("other.inp"));
        form.LoadScriptM->trigger();
        if (goesOn) {
            expectedText = QStringLiteral("46\n");
        }
    } else {
        form.MemoPages->setCurrentIndex(0);
        form.ClearBt->click();
        if (goesOn) {
            expectedText.clear();
        }
    }
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Unsaved script"));
    QCOMPARE(f.tk.shown().front().text,
             QStringLiteral("The script run.inp has unsaved changes. Save them?"));
    QCOMPARE(f.tk.shown().front().buttons, toolkit::Buttons::SaveDiscardCancel);
    QCOMPARE(ReadAll(path("run.inp")), fileAfter);
    if (action != "close") {
        QCOMPARE(form.ScrMemo->toPlainText(), expectedText);
    }
    if (action == "clear" && goesOn) {
        // The description strip and the status bar agree: the script is new.
        QCOMPARE(form.StatusPn->text(), QStringLiteral("Untitled"));
        QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("Untitled"));
    }
    if (answer == toolkit::Answer::Save && action != "load") {
        QCOMPARE(f.tk.lastFileDirectory(), path("run.inp"));
    }
}

// During a run the editor marks the line being executed, and a run that wrote increments
// back leaves changes to save: the status bar shows the mark and closing asks.
void ScriptEditorTest::runMarksItsLinesAndLeavesChangesToSave() {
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

// The editor shows a line number beside every line, in a margin as wide as the largest.
void ScriptEditorTest::lineNumbers() {
    LinkFixture f;
    TTestForm form;
    form.show();
    QVERIFY(form.ScrMemo->gutterShown());
    const int narrow = form.ScrMemo->gutterWidth();
    QVERIFY(narrow > 0);
    QString text;
    for (int k = 0; k < 120; ++k) {
        text += QStringLiteral("45\n");
    }
    form.ScrMemo->setPlainText(text);
    QVERIFY(form.ScrMemo->gutterWidth() > narrow);
    QVERIFY(form.ScrMemo->viewport()->geometry().left() >= form.ScrMemo->gutterWidth());
}

void ScriptEditorTest::checkScriptListsWhatARunWouldRefuse_data() {
    unencodableLinesRefused_data();
}

// Scripts > Check Script: without a printer, nothing sent, the editor unchanged; the
// lines a run would refuse in red with their numbers, the warnings in purple.
void ScriptEditorTest::checkScriptListsWhatARunWouldRefuse() {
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

QTEST_MAIN(ScriptEditorTest)
#include "test_script_editor.moc"
