#pragma once

// The main window: port and speed, connect and disconnect, the tool menus, and the two
// pages (the script editor and the results log).

#include "app/ResultsLogView.h"
#include "app/RunVerdict.h"
#include "app/ScriptMemo.h"
#include "journal/JournalAudit.h"
#include "script/Measurements.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QTabWidget;
class QTimer;
class WindowGuard;

// The port list: opening it enumerates the ports afresh.
class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    // The current port's text as the closed box shows it: a name too long for the box is
    // elided in the middle ("/dev/serial/by-id/usb-FT…A50285BI-if00-port0"), keeping the
    // end that tells two adapters apart.
    QString displayedText() const;
signals:
    void dropDown();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The connection indicator: a small circle, dark green when disconnected, bright green
// when connected.
class IndicatorShape : public QWidget {
    Q_OBJECT
public:
    explicit IndicatorShape(QWidget* parent = nullptr);
    void setFill(const QColor& colour);
    QColor fill() const { return fill_; }
    QSize sizeHint() const override { return QSize(21, 21); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

class LineForwarder;
class TDumpForm;
namespace records {
struct RunStart;
}
class PortWatch;
class RunRecording;
class TStationForm;
class VerdictPanel;
namespace script {
class KeptScriptFile;
}

class TTestForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TTestForm(QWidget* parent = nullptr);
    ~TTestForm() override;

    void UpdateMenus();

    // Controls, named by role.
    QWidget* SerialPn;
    PortComboBox* PortNum;
    QComboBox* SpeedBox;
    QPushButton* ConnectBt;
    IndicatorShape* Shape1;
    QPushButton* ExecuteBt;
    QPushButton* CancelBt;
    QPushButton* ClearBt;
    QLabel* StatusPn;
    QLabel* TimerPn;
    // The status bar under the window: the script file (marked while it has unsaved
    // changes) and the port and speed in use.
    QLabel* ScriptFileLb;
    QLabel* PortLb;
    QTabWidget* MemoPages;
    QWidget* ScriptPg;
    QWidget* ResultPg;
    ScriptMemo* ScrMemo;
    // The script's limits file (NAME.limits beside NAME.inp), read-only, on a page of its
    // own that shows only when the script has one.
    QWidget* LimitsPg;
    QPlainTextEdit* LimitsMemo;
    ResultsLogView* FPData;
    QTimer* ScriptTmr;
    // The last run's verdict, beside the log and in the status bar.
    VerdictPanel* VerdictPn;
    QLabel* VerdictLb;

    QMenu* TestM;
    QAction* CommandM;
    QAction* ReadFirmwareM;
    QAction* ReadFMemM;
    QAction* JournalM;
    QAction* ReadKlenBinM;
    QMenu* ModeM;
    QAction* LoadScriptM;
    QAction* SaveM;
    QAction* SaveLogM;
    QAction* RepeatM;
    QAction* CheckScriptM;
    QAction* KeepNumbersM;
    QAction* StationM;
    QAction* HelpM;
    QAction* ProtSyncM;
    QMenu* ViewM;
    QAction* ShowTimesM;
    QAction* FirstFailureM;
    QAction* AutoReconnectM;
    QAction* QuitM;
    QAction* AboutM;

    static const QColor DisconnectedFill;
    static const QColor ConnectedFill;

    // Event handlers.
    void FormShow();
    void FormClose();
    void ConnectBtClick();
    void CancelBtClick();
    void ClearBtClick();
    void PortNumDropDown();
    void CommandMClick();
    void ReadFirmwareMClick();
    void ReadFMemMClick();
    void JournalMClick();
    void ReadKlenBinMClick();
    void ProtSyncMClick();
    // Shows the name and version in a box that does not hold up a running operation.
    void AboutMClick();

    // Scripts: running, help, loading and saving, the editor.
    void ExecuteBtClick();
    void ScriptTmrTimer();
    void HelpMClick();
    void LoadScriptMClick();
    void SaveMClick();
    void SaveLogMClick();
    void CheckScriptMClick();
    // Loads a script file into the editor and shows its name and description in StatusPn.
    // A file that cannot be read is reported and leaves the editor as it was: false.
    bool LoadScriptFile(const QString& fileName);
    void ScrMemoChange();
    void ScrMemoMouseUp(Qt::KeyboardModifiers shift);

    // Refills PortNum from a fresh enumeration: the device selected before stays selected
    // when the list still has it; otherwise PortIndex is selected.
    void FillPortList();

    // The script file shown in the status bar: the last one loaded or saved, empty when
    // the editor's text comes from no file.
    QString scriptPath() const { return scriptPath_; }
    // When the editor holds changes not saved to a file, asks whether to save them
    // (Save, Discard, Cancel). True when they may be dropped: saved, discarded, or none.
    bool ConfirmDropScript();
    // Show Times on the results log, remembered in the settings.
    void ShowTimesMClick(bool show);

    // The verdict of the last script run (ended false before the first one).
    const RunVerdict& lastVerdict() const { return tally_.verdict(); }
    // The port that went away is back (the same device, by its stable name): reconnects at
    // once when Reconnect Automatically is on, else asks; waits while an operation runs.
    void PortCameBack();
    // Reconnect Automatically, remembered in the settings.
    void AutoReconnectMClick(bool on);
    // The name of the port the window is connected to, watched for its return once lost.
    QString connectedPortName() const { return connectedName_; }

    // The station: one script on printer after printer (Scripts > Station...).
    void StationMClick();
    TStationForm* stationForm() const;
    // Before the station starts: a script is loaded and in a file its numbers can be kept
    // in (unsaved changes saved first, when the operator agrees), and a port is chosen
    // (`portName`, by the name that finds the same device again). False with the reason.
    bool PrepareStation(QString* portName, QString* error);
    // While the station runs, the port's coming and going is its business: no message
    // box, no reconnecting, and every run keeps its numbers.
    void SetStationMode(bool on);
    bool stationMode() const { return stationMode_; }
    // The station's port, opened and closed without message boxes.
    bool OpenPortQuietly(const QString& name, QString* error);
    void ClosePortQuietly();
    // One run of the whole script for the station; its verdict.
    RunVerdict RunStationScript();
    // Runs of the whole script keep their numbers in the script file: Keep Numbers in the
    // File, or the station.
    bool keepingNumbers() const;

    // Shows the last run's first failure in the log, selected; false when there is none
    // or the log no longer holds it.
    bool GoToFirstFailure();

    // The record of the runs in the station's results database (Scripts > Record Runs,
    // remembered), the station's name in it, and the line's database the runs go to.
    QAction* RecordRunsM;
    QAction* ResultsDbM;
    // In the status bar: how many runs wait for the line ("3 records wait for the line").
    QLabel* LineLb;
    bool recordingRuns() const;
    void RecordRunsMClick(bool on);
    void ResultsDbMClick();
    QString stationName() const;
    QString lineUrl() const;
    // The station's results database, open, while runs are recorded; nullptr otherwise
    // (recording off, or the database cannot be opened: `error` then says why).
    RunRecording* openRecording(QString* error = nullptr);
    // The unit the next runs are made on (the station's); empty in the plain window.
    void SetRecordUnit(const QString& unit) { recordUnit_ = unit; }
    // A run of the whole script that could not start (`why`; the unit's identity could not
    // be read, say), recorded with exit status `status` when runs are recorded.
    void RecordRunNotStarted(const QString& why, int status);
    // A memory dump of a tool window starts and has ended: recorded as the runner's dumps
    // are (the memory, the image's length and digests), when runs are recorded.
    void DumpStarted(const TDumpForm& dump);
    void DumpEnded(const TDumpForm& dump);
    // A journal audit against the printer starts (its range), a row is done, it has ended:
    // recorded as the runner's audits are (a row per Z-report).
    void AuditStarted(const QString& range);
    void AuditRowDone(const AuditRow& row);
    void AuditEnded(AuditEnd end);
    // Sends the waiting runs to the line (away from the window's thread) and shows how many
    // wait; nothing without a line database.
    void ForwardToLine();
    LineForwarder* lineForwarder() const { return forwarder_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildControls();
    void showConnected(bool connected);
    void applyMinimumSize();
    void portLost(const QString& reason);
    void connectScriptHandlers();
    void buildVerdict();
    void buildPortReturn();
    void buildStation();
    void buildRecords();
    // A run's record begins: with `selected` (the lines of a selection run; empty for the
    // whole script), the row is written. False with the reason when recording is on and the
    // row cannot be written. `record` is the run's record, nullptr when none is made.
    bool beginRecord(const QList<QByteArray>& selected, RunRecording** record, QString* error);
    // What a run's record starts with; `bytes` gets the lines its digest is of.
    records::RunStart recordStart(const QList<QByteArray>& selected, QByteArray* bytes);
    // The run's record ends with exit status at least `status`; a write that failed fails
    // the run, and is told once.
    void endRecord(int status);
    void showLinePending(int pending, const QString& error);
    // Opens the script's file for keeping numbers (asking to save the editor to it first
    // when needed); false with the reason.
    bool openKeptScript(QString* error);
    // The port is open (true) or closed on purpose (false); a loss is no purpose.
    void portConnected(bool connected);
    bool reconnect();
    // The port went away: watch its name for the same device to come back.
    void portLostWatch();
    // A script run starts and ends: the verdict beside the log follows it.
    void runStarted();
    void runEnded();
    void prepareScriptRun();
    // Widens the editor's selection to whole lines.
    void selectWholeLines();
    // Saves the editor to a file the operator picks; true when it was written.
    bool saveScript();
    void updateStatusBar();
    // The selection widened to whole lines (shown so in the editor), as text.
    QString selectedWholeLines();

    bool shown_ = false;
    RunTally tally_;
    PortWatch* portWatch_ = nullptr;
    QTimer* portBackRetry_ = nullptr;
    QString connectedName_;
    bool stationMode_ = false;
    QPointer<TStationForm> stationForm_;
    std::unique_ptr<script::KeptScriptFile> keptScript_;
    QString scriptPath_;
    // Holds a close asked for during a script run until the run has stopped.
    WindowGuard* runGuard_ = nullptr;
    // Reads the script's limits file afresh and shows it on its page (hidden without one).
    script::ScriptLimits showLimits();

    std::unique_ptr<RunRecording> recording_;
    LineForwarder* forwarder_ = nullptr;
    QString recordUnit_;
    // The audit being recorded: the counts of its rows (each written as it is done), for
    // its end.
    AuditCounts auditCounts_;

    // The About box while it is open; a second click raises it.
    QPointer<QMessageBox> aboutBox_;
};
