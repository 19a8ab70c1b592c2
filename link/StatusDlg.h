#pragma once

// The status dialog: the printer's status bits of the last answer (or of a clicked log
// line) as a panel of check boxes, the two exchange failures, and, while a script runs,
// the operator's choice to repeat the last command or to stop the script.

#include <QDialog>

class QCheckBox;
class QPushButton;

class TStatusDlg : public QDialog {
    Q_OBJECT
public:
    explicit TStatusDlg(QWidget* parent = nullptr);

    // The box that shows bit `bit` of status byte S`byteIndex`; nullptr for a bit that
    // has no box.
    QCheckBox* StatusBox(int byteIndex, int bit) const;

    QCheckBox* Status_Timeout;
    QCheckBox* Status_Protocol;
    QPushButton* RepeatBt;
    QPushButton* CancelBt;
    QPushButton* StopBt;

    // Fills the dialog from the shared state: the buttons by ScriptRunning, the status
    // boxes from StatusBytes, the two exchange boxes from ErrorFlags. Also the click
    // handler of the status boxes, so a click on one is undone at once.
    void FormShow();
    void RepeatBtClick();
    void CancelBtClick();
    void StopBtClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Box {
        int byteIndex;
        int bit;
        QCheckBox* box;
    };
    QList<Box> boxes_;
};

// Shows the status dialog modally, filled from the shared state. This is the one way a
// window shows it; before the dialog exists it does nothing.
void ShowStatusDialog();
