#pragma once

// The journal audit window: audits a range of Z-reports against the printer (each
// Z-report's text hashed by the tool and compared with the digest stored with it), or a
// journal text saved earlier against the printer's digests or a digests file; shows one
// row per Z-report with progress and time left, can be cancelled (the rows done stay),
// and saves the table as CSV or HTML.

#include "journal/JournalAudit.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class WindowGuard;

class TJournalAuditForm : public QDialog, private AuditListener {
    Q_OBJECT
public:
    explicit TJournalAuditForm(QWidget* parent = nullptr);

    QLineEdit* RangeEdit;
    QCheckBox* PrinterVerdictBox;
    QPushButton* StartBt;
    QPushButton* SavedTextBt;
    QPushButton* DigestsFileBt;
    QTableWidget* Table;
    QProgressBar* PrgBar;
    QLabel* ProgressLabel;
    QLabel* SummaryLabel;
    QPushButton* CancelBt;
    QPushButton* SaveCsvBt;
    QPushButton* SaveHtmlBt;

    // The rows shown, in order, and what the saved files say about them.
    const QList<AuditRow>& rows() const { return rows_; }
    const AuditAbout& about() const { return about_; }
    // Whether the rows came from a printer before the port was opened again: another
    // printer may be connected now.
    bool rowsAreEarlier() const { return earlier_; }

    void UpdateButtons();
    // Audits the range of RangeEdit against the printer.
    void StartBtClick();
    // Audits a saved journal text against the printer's digests for the range.
    void SavedTextBtClick();
    // Audits a saved journal text against a digests file.
    void DigestsFileBtClick();
    void CancelBtClick();
    void SaveCsvBtClick();
    void SaveHtmlBtClick();

    void reject() override;

signals:
    // An audit of a range against the printer starts (`range` as typed), a row of it is
    // done, and it has ended: the main window records it.
    void auditStarted(const QString& range);
    void auditRowDone(const AuditRow& row);
    void auditEnded(AuditEnd end);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void started(int total) override;
    void rowDone(const AuditRow& row) override;
    bool cancelRequested() override;

    void clearRows();
    void addRow(const AuditRow& row);
    void showProgress();
    // The counts, or why the audit stopped or audited nothing (in red).
    void showEnd(AuditEnd end, const QByteArray& why = QByteArray());
    bool readRange(AuditRange* range);
    // The offline audit of `lines` against `digests`, its rows added to the table.
    AuditEnd placeTexts(const QList<QByteArray>& lines, const QList<ReferenceDigest>& digests);
    // Asks for a saved journal text and reads its lines; false when none was read.
    bool loadSavedText(QList<QByteArray>* lines);
    // Notes what the coming audit is (see AuditAbout); `printer` when it reads one.
    void describeAudit(const QByteArray& source, bool printer);
    void showEarlier();
    void beginOperation();
    bool recording_ = false;  // an audit against the printer runs: its rows are told
    void endOperation();
    void save(const QString& filter, const QString& suffix, const QByteArray& bytes);

    WindowGuard* guard_;
    QList<AuditRow> rows_;
    bool running_ = false;
    bool cancelRequested_ = false;
    int total_ = 0;
    std::int64_t startNs_ = 0;
    AuditAbout about_;
    bool fromPrinter_ = false;       // the rows came from the printer then connected
    std::uint64_t portOpening_ = 0;  // the port's opening count then (PortOpenings)
    bool earlier_ = false;
    QByteArray textName_;  // the name of the saved text read last
};
