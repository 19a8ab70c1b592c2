#pragma once

// The binary journal reader window: a start address, the save dialog, and a read that
// copies the journal block by block into the file, showing only the next address and the
// bytes read. The window closes itself when the read ends.

#include "readers/ReadKlen.h"
#include "state/MainWindowHooks.h"
#include "toolkit/WindowGuard.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TReadKlenFrm : public QDialog, private KlenView {
    Q_OBJECT
public:
    explicit TReadKlenFrm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* AddrEdit;
    QLabel* PrgLabel;
    // The bytes read and the rate, under the address line.
    QLabel* RateLb;
    QPushButton* StartBt;
    QPushButton* CancelBt;

    void FormShow();
    void FormClose();
    void StartBtClick();
    void CancelBtClick();

    // Escape acts as the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setProgressText(const QByteArray& text) override;
    void readStarts() override;
    void readEnds() override;

    WindowGuard* guard_;
    MainElapsedClock clock_;
    std::int64_t bytesRead_ = 0;
};
