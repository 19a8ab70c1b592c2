#pragma once

// The execute-command dialog: one command with free data to the printer, its answer, the
// status bytes and the time taken, with the request and response written to the log.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class WindowGuard;

class TCommandFrm : public QDialog {
    Q_OBJECT
public:
    explicit TCommandFrm(QWidget* parent = nullptr);

    QLineEdit* CmdBox;
    QLineEdit* DataBox;
    QLineEdit* AnswerBox;
    QLabel* StatusTxt;
    QPushButton* ExecuteBt;
    QPushButton* StatusBt;
    QLabel* TimePn;

    void FormShow();
    void ExecuteBtClick();
    void StatusBtClick();

    // Closing is held back while a command runs and done when it has finished.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBusy(bool busy);
    // One exchange of the checked command, with its log lines and the time panels.
    void sendCommand(int command, const QByteArray& rawData, const QByteArray& data);

    WindowGuard* guard_;
};
