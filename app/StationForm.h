#pragma once

// The station: the window's script run on printer after printer. A large banner (WAITING
// FOR PRINTER, RUNNING, PASS, FAIL) readable from across the bench, the unit's identity
// (typed or scanned, or read from the printer), the last printers and the day's counts.
// The station waits for the printer's port (by its stable name) and for the printer to
// answer the readiness command, starts the run by itself or on Enter, keeps the numbers in
// the script file, and waits for the next printer once this one is disconnected. The whole
// of it works from the keyboard; Escape cancels a run.

#include "app/Station.h"

#include <QDialog>
#include <QPointer>

class PortWatch;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class TTestForm;
class VerdictBanner;

class TStationForm : public QDialog {
    Q_OBJECT
public:
    explicit TStationForm(TTestForm* form, QWidget* parent = nullptr);
    ~TStationForm() override;

    // Starts the station on the main window's script and port; false (the operator told
    // why) when the script cannot be kept or no port is chosen.
    bool start();

    const StationMachine& machine() const { return machine_; }
    const StationDay& day() const { return day_; }
    QString portName() const { return portName_; }

    VerdictBanner* Banner;
    QLabel* UnitLb;    // the unit's identity, large, beside the verdict
    QLabel* PromptLb;  // what to do now
    QLineEdit* UnitEd;
    QComboBox* UnitSourceCb;
    QLineEdit* UnitCommandEd;
    QSpinBox* UnitFieldSb;
    // A regular expression whose first group is the identity in the answer (instead of
    // the field, when given).
    QLineEdit* UnitMatchEd;
    QCheckBox* StartByItselfCb;
    QCheckBox* SoundCb;
    QTreeWidget* LastTw;
    QLabel* CountsLb;
    QPushButton* StartBt;
    QPushButton* CancelBt;
    QPushButton* CloseBt;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildControls();
    void loadOptions();
    void saveOptions();
    void optionsChanged();
    void unitReturn();
    void startClicked();
    void cancelClicked();
    void portAppeared();
    void portWentAway();
    // Opens the port and asks the printer whether it is ready; tries again shortly while
    // the port is there and the printer does not answer.
    void checkPrinter();
    void maybeStart();
    void run();
    // Reads the identity from the printer with the command of UnitCommandEd; empty when
    // it cannot be read.
    QString readUnit(QString* why);
    void showState();
    // The day's counts: from the results database while runs are recorded, else those
    // since the station was opened.
    void updateCounts();
    // The list of the last printers, from today's runs of the station in the results
    // database while runs are recorded.
    void loadRecordedRuns();
    void addRecord(const StationRecord& record);
    // Puts a printer's record on top of the list of the last printers.
    void showRecord(const StationRecord& record);
    void sound(bool passed);
    void finish();

    TTestForm* form_;
    StationMachine machine_;
    StationDay day_;
    PortWatch* watch_;
    QTimer* retry_;
    QString portName_;
    bool started_ = false;
    bool closeAfterRun_ = false;
    QString countsText_;
};
