// The script editor's files, offscreen: saving over a file, every byte through load and
// save, line ends, unreadable and unwritable files, the files it opens, and unsaved
// changes asked about.

#include "app/TestForm.h"
#include "script/ScriptFiles.h"
#include "state/AppState.h"
#include "support/LinkFixture.h"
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

class ScriptEditorFilesTest : public QObject, protected ScriptEditorFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }

    void saveOverExistingFileAsksFirst();
    void everyByteSurvivesLoadAndSave();
    void lineEnds_data();
    void lineEnds();
    void unreadableAndUnwritableFiles();
    void onlyRegularFilesWithinTheLimit_data();
    void onlyRegularFilesWithinTheLimit();
    void unsavedChangesAsked_data();
    void unsavedChangesAsked();
};

// Saving over an existing file asks first and writes only on Yes, while a new file is written with
// no question.
void ScriptEditorFilesTest::saveOverExistingFileAsksFirst() {
    LinkFixture f;
    TTestForm form;
    QVERIFY(WriteAll(path("old.inp"), "old\r\n"));
    QTest::keyClicks(form.ScrMemo, "45");
    form.ScrMemo->appendPlainText("@Saved");

    // No answer is queued for this first question, and both the file and the editor are expected
    // to stay as they were.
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
    // Each line is written with CR LF, including a final CR LF, even though the editor text has no
    // trailing newline.
    QCOMPARE(ReadAll(path("old.inp")), QByteArray("45\r\n@Saved\r\n"));
    // After saving, the status takes the file's new name and the description from the "@Saved"
    // line.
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
void ScriptEditorFilesTest::everyByteSurvivesLoadAndSave() {
    // Every byte but LF and CR goes into the file, with CR LF after 0x7F and at the end. That
    // makes two lines, 0x00 to 0x7F and 0x80 to 0xFF, and a third, empty block after the final
    // line end.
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
    // The second line holds the character 0x98, which shows that byte was loaded into the editor.
    QVERIFY(form.ScrMemo->document()->firstBlock().next().text().contains(QChar(0x98)));
    f.tk.queueFileName(path("copy.inp"));
    form.SaveM->trigger();
    QCOMPARE(ReadAll(path("copy.inp")), bytes);
}

// CR LF, a lone LF and a lone CR each end a line; saving writes CR LF after every line.
void ScriptEditorFilesTest::lineEnds_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("editor");
    QTest::newRow("CR only") << QByteArray("@Cr\r45\r46\r") << QString("@Cr\n45\n46\n");
    QTest::newRow("CR only, no end") << QByteArray("45\r46") << QString("45\n46");
    QTest::newRow("mixed") << QByteArray("45\r\n46\n47\r48") << QString("45\n46\n47\n48");
    // The lone CR ends the first line and the CR LF ends an empty one, so an empty line lies
    // between 45 and 46.
    QTest::newRow("CR before CR LF") << QByteArray("45\r\r\n46") << QString("45\n\n46");
    QTest::newRow("LF CR") << QByteArray("45\n\r46") << QString("45\n\n46");
}

void ScriptEditorFilesTest::lineEnds() {
    QFETCH(QByteArray, file);
    QFETCH(QString, editor);
    LinkFixture f;
    TTestForm form;
    QVERIFY(WriteAll(path("ends.inp"), file));
    QVERIFY(form.LoadScriptFile(path("ends.inp")));
    QCOMPARE(form.ScrMemo->toPlainText(), editor);
    // The expected file is the editor text with a final newline added if it is missing, then each
    // LF made CR LF. "45\n46" becomes "45\r\n46\r\n".
    QByteArray expected = editor.toLatin1();
    if (!expected.endsWith('\n')) {
        expected += '\n';
    }
    expected.replace("\n", "\r\n");
    f.tk.queueFileName(path("saved.inp"));
    form.SaveM->trigger();
    QCOMPARE(ReadAll(path("saved.inp")), expected);
    // Only the rows starting with "@" carry a description, "Cr", to check in the status.
    if (file.startsWith('@')) {
        QCOMPARE(form.StatusPn->text(), QStringLiteral("saved.inp   (Cr)"));
    }
}

void ScriptEditorFilesTest::unreadableAndUnwritableFiles() {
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
    // The failed load leaves the typed text, and ScriptLoaded set by typing, as they were.
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45"));
    QVERIFY(ScriptLoaded);

    f.tk.clearShown();
    f.tk.queueFileName(path("no-such-folder/x.inp"));
    form.SaveM->trigger();
    QCOMPARE(f.tk.shown().size(), size_t(1));
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Error"));
    // The message ends with the system's text for the failed create.
    QCOMPARE(f.tk.shown().front().text, "Cannot create the script file " +
                                            path("no-such-folder/x.inp") +
                                            ": No such file or directory");
    // Nothing at all is created in the temporary folder.
    QVERIFY(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(form.ScrMemo->toPlainText(), QString("45"));
}

void ScriptEditorFilesTest::onlyRegularFilesWithinTheLimit_data() {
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
void ScriptEditorFilesTest::onlyRegularFilesWithinTheLimit() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The kind is either a keyword for a file made here or, like "/dev/zero", a path used as it
    // stands.
    QString file = kind;
    if (kind == "fifo") {
        file = path("fifo.inp");
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == "large" || kind == "limit") {
        file = path("large.inp");
        QFile large(file);
        QVERIFY(large.open(QIODevice::WriteOnly));
        // resize extends the empty file to the limit, or to one byte past it for "large".
        QVERIFY(large.resize(script::MaxScriptFileBytes + (kind == "large" ? 1 : 0)));
    }
    QByteArray bytes;
    QString error;
    const bool read = script::ReadScriptFile(file, &bytes, &error);
    // Reading must succeed exactly when the row expects no reason.
    QCOMPARE(read, reason.isEmpty());
    if (read) {
        QCOMPARE(bytes.size(), script::MaxScriptFileBytes);
    } else {
        QCOMPARE(error, "Cannot open the script file " + file + ": " + reason);
    }
}

// Closing the window, loading another script or clearing the editor asks first while the
// editor holds unsaved changes: Save writes them (and the action goes on), Discard drops
// them, Cancel keeps everything as it was.
void ScriptEditorFilesTest::unsavedChangesAsked_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<toolkit::Answer>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QByteArray>("fileAfter");
    // Only Save writes the changed text, so the file holds "45,x\r\n" after Save and "45\r\n"
    // otherwise.
    const QByteArray saved = "45\r\n", changed = "45,x\r\n";
    // Three actions times three answers give nine rows.
    for (const QString action : {"close", "load", "clear"}) {
        const QByteArray name = action.toLatin1();
        QTest::newRow(name + ", save") << action << toolkit::Answer::Save << true << changed;
        QTest::newRow(name + ", discard") << action << toolkit::Answer::Discard << true << saved;
        QTest::newRow(name + ", cancel") << action << toolkit::Answer::Cancel << false << saved;
    }
}

void ScriptEditorFilesTest::unsavedChangesAsked() {
    QFETCH(QString, action);
    QFETCH(toolkit::Answer, answer);
    QFETCH(bool, goesOn);
    QFETCH(QByteArray, fileAfter);
    LinkFixture f;
    TTestForm form;
    form.show();
    QVERIFY(WriteAll(path("run.inp"), "45\r\n"));
    QVERIFY(WriteAll(path("other.inp"), "46\r\n"));
    // The script starts unchanged, so the label shows the bare file name.
    QVERIFY(form.LoadScriptFile(path("run.inp")));
    QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("run.inp"));

    // Nothing changed yet: no question.
    f.tk.queueFileName(path("run.inp"));
    form.LoadScriptM->trigger();
    QVERIFY(f.tk.shown().empty());

    // Typing ",x" at the end of the line makes the text "45,x" and adds " *" to the label.
    form.ScrMemo->moveCursor(QTextCursor::EndOfLine);
    QTest::keyClicks(form.ScrMemo, ",x");
    QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("run.inp *"));

    f.tk.queueAnswer(answer);
    // Save opens the save dialog and then the overwrite question, so the file name and a Yes are
    // queued after the first answer.
    if (answer == toolkit::Answer::Save) {
        // The save dialog proposes the script's own file; saving over it asks as ever.
        f.tk.queueFileName(path("run.inp"));
        f.tk.queueAnswer(toolkit::Answer::Yes);
    }
    QString expectedText = QStringLiteral("45,x\n");
    if (action == "close") {
        form.close();
        // After Cancel the window stays open. Otherwise it closes.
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
    // In every row the first dialog is the unsaved-changes question with its three buttons.
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Unsaved script"));
    QCOMPARE(f.tk.shown().front().text,
             QStringLiteral("The script run.inp has unsaved changes. Save them?"));
    QCOMPARE(f.tk.shown().front().buttons, toolkit::Buttons::SaveDiscardCancel);
    QCOMPARE(ReadAll(path("run.inp")), fileAfter);
    // The editor text is checked only for load and clear.
    if (action != "close") {
        QCOMPARE(form.ScrMemo->toPlainText(), expectedText);
    }
    if (action == "clear" && goesOn) {
        // The description strip and the status bar agree: the script is new.
        QCOMPARE(form.StatusPn->text(), QStringLiteral("Untitled"));
        QCOMPARE(form.ScriptFileLb->text(), QStringLiteral("Untitled"));
    }
    // For close and clear, the save dialog is expected to have opened at the script's own file.
    if (answer == toolkit::Answer::Save && action != "load") {
        QCOMPARE(f.tk.lastFileDirectory(), path("run.inp"));
    }
}

QTEST_MAIN(ScriptEditorFilesTest)
#include "test_script_editor_files.moc"
