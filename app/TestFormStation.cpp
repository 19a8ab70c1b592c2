// The main window's part of the station and of keeping numbers: Keep Numbers in the File,
// the station's port opened and closed without a message box, and one whole-script run for
// the station.

#include "app/StationForm.h"
#include "app/TestForm.h"
#include "link/PortWatch.h"
#include "link/SerialPort.h"
#include "script/KeptScript.h"
#include "script/NumberKeeper.h"
#include "script/ScriptFiles.h"
#include "state/AppState.h"
#include "toolkit/Settings.h"
#include "toolkit/Toolkit.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTextCursor>

namespace {
const QString KeepNumbersKey = QStringLiteral("Scripts/KeepNumbers");
}  // namespace

void TTestForm::buildStation() {
    KeepNumbersM = new QAction(QStringLiteral("Keep &Numbers in the File"), this);
    KeepNumbersM->setCheckable(true);
    KeepNumbersM->setToolTip(
        QStringLiteral("Saves the script file each time a run uses a number of an increment line"));
    KeepNumbersM->setChecked(toolkit::OpenSettings()->value(KeepNumbersKey, false).toBool());
    connect(KeepNumbersM, &QAction::toggled, this,
            [](bool on) { toolkit::OpenSettings()->setValue(KeepNumbersKey, on); });
    StationM = new QAction(QStringLiteral("S&tation..."), this);
    StationM->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(StationM, &QAction::triggered, this, &TTestForm::StationMClick);
    // After Check Script, before the log's items.
    const QList<QAction*> items = ModeM->actions();
    const int at = static_cast<int>(items.indexOf(CheckScriptM)) + 1;
    QAction* before = at > 0 && at < items.size() ? items.at(at) : nullptr;
    ModeM->insertAction(before, KeepNumbersM);
    ModeM->insertAction(before, StationM);
}

TStationForm* TTestForm::stationForm() const {
    return stationForm_;
}

void TTestForm::StationMClick() {
    if (ScriptRunning || (stationForm_ && stationForm_->isVisible())) {
        return;
    }
    // A station left by Escape is hidden rather than gone: a fresh one starts.
    delete stationForm_;
    stationForm_ = new TStationForm(this, this);
    stationForm_->setAttribute(Qt::WA_DeleteOnClose);
    if (!stationForm_->start()) {
        delete stationForm_;
    }
}

bool TTestForm::openKeptScript(QString* error) {
    if (scriptPath_.isEmpty() || ScrMemo->document()->isModified()) {
        // The numbers are kept in the script's file: the editor must hold that file.
        const QString question =
            scriptPath_.isEmpty()
                ? QStringLiteral(
                      "The numbers are kept in the script's file. Save the script "
                      "to a file first?")
                : QStringLiteral(
                      "The numbers are kept in %1. Save the changes in the editor "
                      "to it first?")
                      .arg(QFileInfo(scriptPath_).fileName());
        if (toolkit::tk().messageBox(question, QStringLiteral("Keep numbers"),
                                     toolkit::Buttons::YesNo) != toolkit::Answer::Yes ||
            !saveScript()) {
            *error = QStringLiteral("The script is not in a file: its numbers cannot be kept.");
            return false;
        }
    }
    keptScript_ = std::make_unique<script::KeptScriptFile>();
    if (!keptScript_->open(scriptPath_, script::MaxScriptFileBytes, error)) {
        keptScript_.reset();
        *error = QStringLiteral("The numbers cannot be kept in the script file: %1").arg(*error);
        return false;
    }
    return true;
}

bool TTestForm::PrepareStation(QString* portName, QString* error) {
    if (!ScriptLoaded) {
        *error = QStringLiteral("Load the script the station runs first.");
        return false;
    }
    const int index = PortNum->currentIndex();
    *portName = Connected ? connectedName_ : SavedPortName(index);
    if (portName->isEmpty()) {
        *error = QStringLiteral("Choose the printer's port first.");
        return false;
    }
    // Refused here rather than at the first number: a script that cannot be written must
    // not test a single printer.
    if (!openKeptScript(error)) {
        return false;
    }
    keptScript_.reset();
    return true;
}

void TTestForm::SetStationMode(bool on) {
    stationMode_ = on;
    if (on) {
        portWatch_->stop();
    }
}

bool TTestForm::OpenPortQuietly(const QString& name, QString* error) {
    FillPortList();
    const int index = FindPort(name);
    if (index < 0) {
        *error = QStringLiteral("%1 is not there").arg(name);
        return false;
    }
    PortNum->setCurrentIndex(index);
    PortIndex = index;
    BaudRate = SpeedBox->currentText().toInt();
    if (!Port().open(PortNames.at(index), BaudRate, error)) {
        return false;
    }
    showConnected(true);
    connectedName_ = name;
    UpdateMenus();
    return true;
}

void TTestForm::ClosePortQuietly() {
    ClosePort();
    showConnected(false);
    UpdateMenus();
}

RunVerdict TTestForm::RunStationScript() {
    if (!Connected) {
        // Gone between its readiness check and the start: a failed run, and no message box.
        tally_.begin();
        tally_.portLost();
        runEnded();
        return lastVerdict();
    }
    // The whole script, its numbers kept.
    QTextCursor cursor = ScrMemo->textCursor();
    cursor.clearSelection();
    ScrMemo->setTextCursor(cursor);
    ExecuteBtClick();
    return lastVerdict();
}

bool TTestForm::keepingNumbers() const {
    return stationMode_ || KeepNumbersM->isChecked();
}
