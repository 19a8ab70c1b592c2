#pragma once

// The journal window: reads the printer's electronic journal as text, has the printer
// print a part of it, shows its information report and the printer's Z-report checks,
// computes the SHA-1 of selected lines, and saves and loads the text as a file.

#include <QDialog>

#include "journal/JournalAudit.h"
#include "state/MainWindowHooks.h"
#include "toolkit/ByteLineView.h"

#include <QList>
#include <QPair>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TJournalAuditForm;
class WindowGuard;
struct JournalRequest;

// The journal view: lines of bytes, a whole journal text within little more memory than its
// size, reporting each mouse-button release after it has handled it.
class JournalView : public ByteLineView {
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

signals:
    // The audit window's audit against the printer: its start, rows and end.
    void auditStarted(const QString& range);
    void auditRowDone(const AuditRow& row);
    void auditEnded(AuditEnd end);

protected:
    // Runs FormShow when the window is shown by the program, not when the window system
    // shows it again (a restore after minimising, in the middle of an operation).
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void setStatus(const QByteArray& text);
    // The request-failure message box of Read, Print and Check.
    void showRequestFailure();
    // The status line's count while reading: documents, and lines as well.
    void showReadCount(std::uint32_t documents, std::int64_t lines);
    // A digest in the status line belongs to the text it was taken of: it goes when the
    // view's text changes.
    void clearDigest();
    // Refuses (with a message) request text that cannot be sent; true when refused.
    bool refuseRequest(const QString& text, const JournalRequest& request);
    // Print and Check: the one request typed in the input box, sent with `prefix` after the
    // readiness check, with the buttons disabled and the status line (and, with `clearView`,
    // the view) emptied while it runs. When the printer answered, the buttons come back and
    // `answered` shows the answer with the seconds it took; a failure shows its message.
    void sendSingleRequest(const char* prefix, bool clearView,
                           const std::function<void(const JournalRequest&, double)>& answered);

    // Each operation runs between these, busy from its first exchange: every button is
    // disabled (Cancel enabled when `cancellable`), and a close asked for meanwhile stops
    // the operation at its next exchange and takes effect when it has ended.
    void beginOperation(bool cancellable);
    void endOperation();
    // Gives each button back the state it had when the operation began: for an operation
    // that ends before it changed anything (a failed or stopped readiness check), and Info.
    void restoreButtons();
    // Cancel was pressed or a close asked for during this operation. Nothing clears it
    // before the operation ends.
    bool stopRequested() const;

    WindowGuard* guard_;
    qint64 lastStatusNs_ = 0;
    MainElapsedClock clock_;
    QList<QPair<QPushButton*, bool>> savedButtons_;
    TJournalAuditForm* audit_ = nullptr;
};
