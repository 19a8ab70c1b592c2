// The main window's script handlers: running a script or a selection of it, the elapsed
// time, the help text, loading and saving script files, and the editor's events.

#include "app/CommandLogic.h"
#include "app/LogFile.h"
#include "app/ResultsLogView.h"
#include "app/RunRecording.h"
#include "app/TestForm.h"
#include "runner/RunOptions.h"
#include "script/KeptScript.h"
#include "script/NumberKeeper.h"
#include "script/ScriptCheck.h"
#include "script/ScriptFiles.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptLanguage.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "toolkit/Cp1251.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/LineSelection.h"
#include "toolkit/Overwrite.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WindowGuard.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <memory>

namespace {

using toolkit::tk;

// The editor's text, one LF per line break, each position the same as in the document.
// Every character comes back as stored (a no-break space stays one).
QString EditorText(const QTextDocument* document) {
    QString text;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) {
            text += QLatin1Char('\n');
        }
        text += block.text();
    }
    return text;
}

// The editor's lines: an empty editor has none, and a line break at the very end of the
// text does not start another line.
int EditorLineCount(const QTextDocument* document) {
    if (document->isEmpty()) {
        return 0;
    }
    int count = document->blockCount();
    if (count > 1 && document->lastBlock().text().isEmpty()) {
        --count;
    }
    return count;
}

QList<QByteArray> EditorLines(const QTextDocument* document) {
    QList<QByteArray> lines;
    const int count = EditorLineCount(document);
    QTextBlock block = document->begin();
    for (int i = 0; i < count; ++i, block = block.next()) {
        lines.append(script::EditorTextToScript(block.text()));
    }
    return lines;
}

// A number an increment line is about to send, claimed on the line's database when the run
// claims its numbers there: empty to send it, else the red line logged instead.
QByteArray ClaimNumber(RunRecording* record, int command, const QByteArray& data) {
    return record ? record->claim(command, data) : QByteArray();
}

// A number the printer refused goes back to the line; one that cannot is said in the log
// (in black: the run has failed on the printer's refusal already).
void ReleaseNumber(RunRecording* record, int command, const QByteArray& data) {
    QString error;
    if (record && !record->release(command, data, &error)) {
        LogLine("The number " + QByteArray::number(command) + ",\"" + data +
                    "\" the printer refused stays claimed on the line: " + ToCp1251(error),
                LogBlack);
    }
}

// The editor's own lines, for a run of the whole script: an incremented line shows in the
// editor at once, as one undoable edit.
class EditorScriptLines : public script::ScriptLines {
public:
    // With `keeper`, the numbers the run uses are kept in the script's file; with `record`,
    // the lines run and the numbers given are told to the run's record.
    explicit EditorScriptLines(ScriptMemo* memo, script::NumberKeeper* keeper = nullptr,
                               RunRecording* record = nullptr)
        : memo_(memo), keeper_(keeper), record_(record) {}

    int count() const override { return EditorLineCount(memo_->document()); }
    QByteArray line(int i) const override {
        return script::EditorTextToScript(memo_->document()->findBlockByNumber(i).text());
    }
    void replaceLine(int i, const QByteArray& text) override {
        const QTextBlock block = memo_->document()->findBlockByNumber(i);
        if (!block.isValid()) {
            return;
        }
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(script::ScriptTextToEditor(text));
        if (keeper_) {
            keeper_->changed(i, text);
        }
    }
    bool numbersUsed(int i, const QByteArray& stored, QByteArray* why) override {
        QString error;
        if (!keeper_ || keeper_->reserve(i, stored, &error)) {
            if (record_) {
                record_->numberGiven();
            }
            return true;
        }
        *why = ToCp1251(error);
        return false;
    }
    script::Unencodable unencodable(int i) const override {
        return script::FirstUnencodableInEditorLine(memo_->document()->findBlockByNumber(i).text());
    }
    void executing(int i) override {
        memo_->setExecutingLine(i);
        if (record_) {
            record_->executing(i + 1, line(i));
        }
    }
    QByteArray claimNumber(int, int command, const QByteArray& data) override {
        return ClaimNumber(record_, command, data);
    }
    void numberRefused(int, int command, const QByteArray& data) override {
        ReleaseNumber(record_, command, data);
    }

private:
    ScriptMemo* memo_;
    script::NumberKeeper* keeper_;
    RunRecording* record_;
};

// A copy of selected lines, the first of them being the editor's line `first`: the line a
// run executes is marked where it stands in the editor.
class SelectedScriptLines : public script::PlainScriptLines {
public:
    SelectedScriptLines(script::PlainScriptLines lines, ScriptMemo* memo, int first,
                        RunRecording* record)
        : script::PlainScriptLines(std::move(lines)), memo_(memo), first_(first), record_(record) {}
    void executing(int i) override {
        memo_->setExecutingLine(first_ + i);
        if (record_) {
            record_->executing(first_ + i + 1, line(i));
        }
    }
    bool numbersUsed(int, const QByteArray&, QByteArray*) override {
        if (record_) {
            record_->numberGiven();
        }
        return true;
    }
    QByteArray claimNumber(int, int command, const QByteArray& data) override {
        return ClaimNumber(record_, command, data);
    }
    void numberRefused(int, int command, const QByteArray& data) override {
        ReleaseNumber(record_, command, data);
    }

private:
    ScriptMemo* memo_;
    int first_;
    RunRecording* record_;
};

// The lines of a selection of the editor's text (one LF per line break), each converted
// on its own so that what has no Windows-1251 byte is known per line. A line break at the
// very end starts no further line.
script::PlainScriptLines SelectionLines(const QString& selected) {
    QStringList parts = selected.split(QLatin1Char('\n'));
    if (parts.last().isEmpty()) {
        parts.removeLast();
    }
    QList<QByteArray> lines;
    QList<script::Unencodable> unencodable;
    for (const QString& part : parts) {
        lines.append(script::EditorTextToScript(part));
        unencodable.append(script::FirstUnencodableInEditorLine(part));
    }
    return script::PlainScriptLines(lines, unencodable);
}

// Measurements of a window run, told to the run's verdict as they are made.
class TallyMeasurements : public script::MeasurementSink {
public:
    explicit TallyMeasurements(RunTally& tally) : tally_(tally) {}
    // The run's record, once it is written, keeps the measurements too.
    void setRecord(RunRecording* record) { record_ = record; }
    void measured(const script::Measurement& m) override {
        tally_.measurement(script::OutcomeFails(m.outcome));
        if (record_) {
            record_->measured(m);
        }
    }
    void criticalStop(const script::Measurement&) override { tally_.criticalStop(); }

private:
    RunTally& tally_;
    RunRecording* record_ = nullptr;
};

// The elapsed-time text on the one-line TimerPn.
QString PanelText(const QByteArray& elapsed) {
    return FromCp1251(PanelCaption(elapsed));
}

// The window's part of a run.
class FormRunHost : public script::RunHost {
public:
    explicit FormRunHost(TTestForm* form) : form_(form) {}

    void SetRunControls(bool running) override {
        form_->ConnectBt->setEnabled(!running);
        form_->CancelBt->setEnabled(running);
        form_->LoadScriptM->setEnabled(!running);
    }
    void SetScriptTimer(bool on) override {
        if (on) {
            form_->ScriptTmr->start();
        } else {
            form_->ScriptTmr->stop();
        }
    }
    void ShowElapsed(const QByteArray& text) override { form_->TimerPn->setText(PanelText(text)); }

private:
    TTestForm* form_;
};

}  // namespace

void TTestForm::connectScriptHandlers() {
    // A description is shown as written, never read as markup.
    StatusPn->setTextFormat(Qt::PlainText);
    connect(ExecuteBt, &QPushButton::clicked, this, &TTestForm::ExecuteBtClick);
    // The menu item and its short-cut Ctrl+R start a run like the button.
    connect(RepeatM, &QAction::triggered, this, &TTestForm::ExecuteBtClick);
    connect(HelpM, &QAction::triggered, this, &TTestForm::HelpMClick);
    connect(CheckScriptM, &QAction::triggered, this, &TTestForm::CheckScriptMClick);
    connect(LoadScriptM, &QAction::triggered, this, &TTestForm::LoadScriptMClick);
    connect(SaveM, &QAction::triggered, this, &TTestForm::SaveMClick);
    connect(ScrMemo, &QPlainTextEdit::textChanged, this, &TTestForm::ScrMemoChange);
    connect(ScrMemo, &ScriptMemo::mouseUp, this, &TTestForm::ScrMemoMouseUp);
    connect(ScriptTmr, &QTimer::timeout, this, &TTestForm::ScriptTmrTimer);
    // Typing, a run's increments, Undo back to the saved text: the status bar's mark follows.
    connect(ScrMemo->document(), &QTextDocument::modificationChanged, this,
            &TTestForm::updateStatusBar);
}

void TTestForm::prepareScriptRun() {
    ScriptRunning = true;
    UpdateMenus();
    MemoPages->setCurrentIndex(1);
    FPData->setFocus();
    ScrMemo->setEnabled(false);
}

QString TTestForm::selectedWholeLines() {
    selectWholeLines();
    const QTextCursor cursor = ScrMemo->textCursor();
    return EditorText(ScrMemo->document())
        .mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

script::ScriptLimits TTestForm::showLimits() {
    script::ScriptLimits limits =
        scriptPath_.isEmpty() ? script::ScriptLimits()
                              : script::LoadScriptLimits(scriptPath_, EditorScriptLines(ScrMemo));
    const int page = MemoPages->indexOf(LimitsPg);
    MemoPages->setTabVisible(page, limits.present());
    MemoPages->setTabToolTip(page, limits.path);
    LimitsMemo->setPlainText(
        limits.readError.isEmpty()
            ? script::ScriptTextToEditor(script::ScriptTextWithLfLineEnds(limits.text))
            : limits.readError);
    return limits;
}

void TTestForm::ExecuteBtClick() {
    if (!ScriptLoaded || ScriptRunning) {
        return;
    }
    // Limits that no longer fit the script (an edit moved a line) would check other
    // commands than they name: the run does not start.
    const script::ScriptLimits limits = showLimits();
    if (!limits.fits()) {
        MemoPages->setCurrentIndex(1);
        script::LogLimitsCheck(limits);
        LogLine("Script not run: its limits do not fit it", LogRed);
        FPData->flush();
        return;
    }
    FormRunHost host(this);
    runGuard_->begin();
    runStarted();
    TallyMeasurements tally(tally_);
    std::unique_ptr<script::Measurer> measurer;
    const bool selection = ScrMemo->textCursor().hasSelection();
    const QString selected = selection ? selectedWholeLines() : QString();
    // The record's row is written before anything is sent: a run that cannot be recorded
    // does not start.
    RunRecording* record = nullptr;
    {
        QString error;
        if (!beginRecord(selection ? SelectionLines(selected).lines() : QList<QByteArray>(),
                         &record, &error)) {
            tally_.fail(error);
            runEnded();
            runGuard_->end();
            if (!stationMode_) {
                toolkit::ShowError(error);
            }
            return;
        }
    }
    tally.setRecord(record);
    int status = 0;
    if (selection) {
        // The selected lines run from a copy: what they increment is not kept.
        const int first =
            ScrMemo->document()->findBlock(ScrMemo->textCursor().selectionStart()).blockNumber();
        SelectedScriptLines lines(SelectionLines(selected), ScrMemo, first, record);
        if (!limits.limits.isEmpty()) {
            measurer = std::make_unique<script::Measurer>(limits.limits, first, &tally);
        }
        prepareScriptRun();
        script::RunScript(lines, &host);
    } else if (!keepingNumbers()) {
        EditorScriptLines lines(ScrMemo, nullptr, record);
        if (!limits.limits.isEmpty()) {
            measurer = std::make_unique<script::Measurer>(limits.limits, 0, &tally);
        }
        prepareScriptRun();
        script::RunScript(lines, &host);
    } else {
        // Every number the run uses is in the script's file before the printer can see it.
        QString error;
        if (!openKeptScript(&error)) {
            tally_.fail(error);
            endRecord(runner::ExitUsage);
            runEnded();
            runGuard_->end();
            if (!stationMode_) {
                toolkit::ShowError(error);
            }
            return;
        }
        script::NumberKeeper keeper(*keptScript_);
        keeper.start();
        EditorScriptLines lines(ScrMemo, &keeper, record);
        prepareScriptRun();
        script::RunScript(lines, &host);
        if (keeper.finish(&error)) {
            // The file holds what the editor holds.
            ScrMemo->document()->setModified(false);
        } else {
            tally_.fail(QStringLiteral("numbers not kept: ") + error);
            status = runner::ExitUsage;
            if (!stationMode_) {
                toolkit::ShowError(error);
            }
        }
        keptScript_.reset();
    }
    measurer.reset();
    ScrMemo->setExecutingLine(-1);
    ScrMemo->setEnabled(true);
    ScriptRunning = false;
    // The run's last lines show at once, not at the log's next batch.
    FPData->flush();
    endRecord(status);
    runEnded();
    UpdateMenus();
    // Last: a close asked for during the run closes the window here.
    runGuard_->end();
}

void TTestForm::CheckScriptMClick() {
    if (!ScriptLoaded || ScriptRunning) {
        return;
    }
    // The lines Execute Script would run: the selection widened to whole lines, or the
    // whole script.
    QList<script::CheckFinding> findings;
    if (ScrMemo->textCursor().hasSelection()) {
        findings = script::CheckScript(SelectionLines(selectedWholeLines()));
    } else {
        findings = script::CheckScript(EditorScriptLines(ScrMemo));
    }
    MemoPages->setCurrentIndex(1);
    script::LogCheckFindings(findings);
    // The limits file is read with the script, and checked against the whole script.
    script::LogLimitsCheck(showLimits());
    FPData->flush();
}

void TTestForm::ScriptTmrTimer() {
    TimerPn->setText(PanelText(FormatElapsed("", script::ScriptElapsedSeconds())));
}

void TTestForm::HelpMClick() {
    MemoPages->setCurrentIndex(1);
    FPData->setFocus();
    for (const script::HelpLine& line : script::HelpText()) {
        LogLine(line.text, line.colour);
    }
}

void TTestForm::LoadScriptMClick() {
    const QString fileName =
        ConfirmDropScript()
            ? toolkit::ChooseFileToOpen(toolkit::FileKind::Script, script::ScriptFileFilter,
                                        script::ScriptFileSuffix)
            : QString();
    if (!fileName.isEmpty()) {
        tk().processEvents();
        if (LoadScriptFile(fileName)) {
            // Set whatever the file held, an empty file too.
            ScriptLoaded = true;
            MemoPages->setCurrentIndex(0);
        }
    }
    UpdateMenus();
}

bool TTestForm::LoadScriptFile(const QString& fileName) {
    // Read first: a file that cannot be read must not cost the script in the editor.
    QByteArray bytes;
    QString error;
    if (!script::ReadScriptFile(fileName, &bytes, &error)) {
        toolkit::ShowError(error);
        return false;
    }
    // Emptying the editor first lets ScrMemoChange see the editor go empty and then fill.
    ScrMemo->clear();
    ScrMemo->setPlainText(script::ScriptTextToEditor(script::ScriptTextWithLfLineEnds(bytes)));
    const QByteArray description = script::ScriptDescription(script::SplitScriptLines(bytes));
    StatusPn->setText(script::ScriptStatusCaption(fileName, description));
    // The editor now holds the file as it is: nothing unsaved.
    scriptPath_ = fileName;
    ScrMemo->document()->setModified(false);
    updateStatusBar();
    showLimits();
    return true;
}

void TTestForm::SaveMClick() {
    saveScript();
}

bool TTestForm::saveScript() {
    // The dialog proposes the script's own file, so saving it back takes one Enter.
    const QString fileName =
        toolkit::ChooseFileToSave(toolkit::FileKind::Script, script::ScriptFileFilter,
                                  script::ScriptFileSuffix, QFileInfo(scriptPath_).fileName());
    if (fileName.isEmpty()) {
        return false;
    }
    if (!toolkit::ConfirmOverwrite(fileName, QStringLiteral("Save script"))) {
        return false;
    }
    QString error;
    if (!script::WriteScriptFile(
            fileName, script::JoinScriptLines(EditorLines(ScrMemo->document())), &error)) {
        toolkit::ShowError(error);
        return false;
    }
    LoadScriptFile(fileName);
    return true;
}

bool TTestForm::ConfirmDropScript() {
    // An empty editor has nothing to save (and Save Script is off for it).
    if (!ScrMemo->document()->isModified() || ScrMemo->document()->isEmpty()) {
        return true;
    }
    const QString name =
        scriptPath_.isEmpty()
            ? QStringLiteral("The script")
            : QStringLiteral("The script %1").arg(QFileInfo(scriptPath_).fileName());
    switch (tk().messageBox(QStringLiteral("%1 has unsaved changes. Save them?").arg(name),
                            QStringLiteral("Unsaved script"),
                            toolkit::Buttons::SaveDiscardCancel)) {
        case toolkit::Answer::Save:
            return saveScript();
        case toolkit::Answer::Discard:
            return true;
        default:
            return false;
    }
}

void TTestForm::SaveLogMClick() {
    if (ScriptRunning) {
        return;
    }
    const QString fileName = toolkit::ChooseFileToSave(
        toolkit::FileKind::Log, LogFileFilter, LogFileSuffix,
        toolkit::DatedFileName(QStringLiteral("log"), LogFileSuffix, tk().wallClock()));
    if (fileName.isEmpty() || !toolkit::ConfirmOverwrite(fileName)) {
        return;
    }
    QString error;
    if (!WriteLogFile(fileName, FPData->logLines(), &error,
                      FPData->showTimes() ? LogTimes::Shown : LogTimes::Hidden)) {
        toolkit::ShowError(error);
    }
}

void TTestForm::ScrMemoChange() {
    const bool empty = ScrMemo->document()->isEmpty();
    if (ScriptLoaded && empty) {
        ScriptLoaded = false;
        SaveM->setEnabled(false);
        UpdateMenus();
    } else if (!ScriptLoaded && !empty) {
        ScriptLoaded = true;
        SaveM->setEnabled(true);
        UpdateMenus();
    }
}

void TTestForm::ScrMemoMouseUp(Qt::KeyboardModifiers shift) {
    if ((shift & Qt::ShiftModifier) && ScrMemo->textCursor().hasSelection()) {
        selectWholeLines();
    }
}

void TTestForm::selectWholeLines() {
    // The rule counts a line break as CR LF, two positions; the editor as one.
    const QString text = EditorText(ScrMemo->document());
    QString crLfText = text;
    crLfText.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    auto toCrLf = [&text](int pos) { return pos + static_cast<int>(text.left(pos).count('\n')); };
    auto fromCrLf = [&crLfText](int pos) {
        return pos - static_cast<int>(crLfText.left(pos).count('\n'));
    };
    QTextCursor cursor = ScrMemo->textCursor();
    const int start = toCrLf(cursor.selectionStart());
    const int end = toCrLf(cursor.selectionEnd());
    const toolkit::TextSelection widened = toolkit::WidenToWholeLines(crLfText, start, end - start);
    cursor.setPosition(fromCrLf(widened.start));
    cursor.setPosition(fromCrLf(widened.start + widened.length), QTextCursor::KeepAnchor);
    ScrMemo->setTextCursor(cursor);
}
