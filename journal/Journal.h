#pragma once

// The journal window: reads the printer's electronic journal as text, has the printer
// print a part of it, shows its information report and the printer's Z-report checks,
// computes the SHA-1 of selected lines, and saves and loads the text as a file.

#include <QDialog>

#include "toolkit/LineView.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TJournalAuditForm;
class WindowGuard;

// The journal view: the append-only line view, reporting each mouse-button release after
// it has handled it.
class JournalView : public LineView {
    Q_OBJECT
public:
    explicit JournalView(QWidget* parent = nullptr);
signals:
    void mouseUp();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TJournalForm : public QDialog {
    Q_OBJECT
public:
    explicit TJournalForm(QWidget* parent = nullptr);
    ~TJournalForm() override;

    QFrame* BtPanel;
    QPushButton* ReadBt;
    QPushButton* CheckBt;
    QPushButton* PrintBt;
    QCheckBox* SmallFont;
    QPushButton* InfoBt;
    QPushButton* LoadBt;
    QLabel* Label1;
    QLineEdit* InputBox;
    QPushButton* ShaBt;
    QPushButton* SaveBt;
    JournalView* JnlData;
    QFrame* Panel1;
    QFrame* Panel2;
    QPushButton* CancelBt;
    QLabel* StatusPn;
    QFrame* Panel3;
    QPushButton* ClearBt;
    // Opens the journal audit in its own window.
    QPushButton* AuditBt;

    // Set by Cancel (and by closing the window during an operation); the read and the
    // digest poll it.
    bool JournalCancelRequested = false;

    // The file dialogs' filter, in the toolkit's form.
    static const QString JournalFileFilter;

    void UpdateJournalButtons(bool idle);

    void FormShow();
    void ReadBtClick();
    void PrintBtClick();
    void InfoBtClick();
    void CheckBtClick();
    void ShaBtClick();
    void LoadBtClick();
    void SaveBtClick();
    void ClearBtClick();
    void CancelBtClick();
    void JnlDataMouseUp();
    void AuditBtClick();
    // The audit window, once opened.
    TJournalAuditForm* auditForm() const { return audit_; }

    // Closing is held back while an operation runs; a read is stopped first.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void setStatus(const QByteArray& text);
    // The request-failure message box of Read, Print and Check.
    void showRequestFailure();

    // Each operation runs between these: a close asked for meanwhile stops a read (as
    // Cancel does) and takes effect when the operation has ended.
    void beginOperation();
    void endOperation();

    WindowGuard* guard_;
    qint64 lastStatusNs_ = 0;
    TJournalAuditForm* audit_ = nullptr;
};
