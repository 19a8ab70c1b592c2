#pragma once

// The binary journal reader window: a start address, the save dialog, and a read that
// copies the journal block by block into the file, showing only the next address and the
// bytes read. The window closes itself when the read ends.

#include "readers/ReadKlen.h"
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

    WindowGuard* guard_;
};
