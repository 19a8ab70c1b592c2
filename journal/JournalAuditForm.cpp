/*
 * Runs and shows journal audits of Z-reports in a dialog, one table row per Z-report. The three
 * audits read a range against the printer, a saved journal text against the printer's stored
 * digests, or a saved text against a digests file. They share one frame: beginOperation, clearRows
 * and describeAudit, then the audit, then showEnd and endOperation. The form acts as the
 * AuditListener that RunJournalAudit calls back through started, rowDone and cancelRequested.
 * rows_ and about_ keep the last audit for the CSV and HTML saves, and for graying out rows once
 * the port has been opened again.
 */
#include "journal/JournalAuditForm.h"

#include "journal/JournalLogic.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "state/MainWindowHooks.h"
#include "toolkit/Cp1251.h"
#include "toolkit/EscapeCancel.h"
#include "toolkit/FileBytes.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Fonts.h"
#include "toolkit/Overwrite.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Version.h"
#include "toolkit/WindowGuard.h"

#include <QCheckBox>
#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

using toolkit::tk;

namespace {

// showEnd tells a printer audit from a saved-text audit by comparing about_.source with this text.
// The saved text against the printer gets a longer source, so its summary is prefixed too.
const QByteArray PrinterSource = "the printer's stored digests";

// A digests file is read whole; a saved journal text may be as long as Load takes.
constexpr qint64 MaxDigestsFileBytes = 64LL * 1024 * 1024;
// The progress of placing texts is shown at most this often.
constexpr std::int64_t ProgressIntervalNs = 33 * 1000000LL;

// The columns of AuditRowFields, the note aside (it is each cell's tool tip): the verdict
// beside the number, where it stays in view, the long digests last.
const char* const Columns[] = {"Z-report",      "Verdict",       "Document",
                               "Date and time", "Lines",         "Bytes",
                               "Printer says",  "Stored digest", "Computed digest"};

// The earlier colour is the same gray that showEarlier gives the table cells.
const QString PassColour = QStringLiteral("color: #007000");
const QString FailColour = QStringLiteral("color: #c00000");
const QString EarlierColour = QStringLiteral("color: #707070");

// Auto-default is off so that Enter in RangeEdit does not press whichever button last had focus.
QPushButton* MakeButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The guard calls CancelBtClick when a close is asked for during a running audit.
TJournalAuditForm::TJournalAuditForm(QWidget* parent)
    : QDialog(parent), guard_(new WindowGuard(this, [this] { CancelBtClick(); })) {
    setWindowTitle(QStringLiteral("Journal Audit"));
    setFont(toolkit::ArialFont(15));
    setSizeGripEnabled(true);
    resize(1100, 520);

    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Z-reports:"), this);
    RangeEdit = new QLineEdit(QStringLiteral("all"), this);
    RangeEdit->setObjectName(QStringLiteral("RangeEdit"));
    RangeEdit->setMaximumWidth(160);
    label->setBuddy(RangeEdit);
    PrinterVerdictBox = new QCheckBox(QStringLiteral("Ask the printer's &verdict too"), this);
    PrinterVerdictBox->setObjectName(QStringLiteral("PrinterVerdictBox"));
    StartBt = MakeButton(QStringLiteral("&Audit"), QStringLiteral("StartBt"), this);
    SavedTextBt = MakeButton(QStringLiteral("Saved &Text vs Printer..."),
                             QStringLiteral("SavedTextBt"), this);
    DigestsFileBt = MakeButton(QStringLiteral("Saved Text vs &Digests File..."),
                               QStringLiteral("DigestsFileBt"), this);
    top->addWidget(label);
    top->addWidget(RangeEdit);
    top->addWidget(PrinterVerdictBox);
    top->addWidget(StartBt);
    top->addStretch(1);
    top->addWidget(SavedTextBt);
    top->addWidget(DigestsFileBt);

    // The column count comes from Columns, so addRow reads exactly that many of AuditRowFields'
    // cells.
    Table = new QTableWidget(0, int(std::size(Columns)), this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setAccessibleName(QStringLiteral("Audited Z-reports"));
    QStringList headers;
    for (const char* column : Columns) {
        headers << QString::fromLatin1(column);
    }
    Table->setHorizontalHeaderLabels(headers);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->setVisible(false);
    // Columns are fitted to their contents once an audit has ended: fitting them at every
    // row would measure every row again each time.
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Table->setFont(toolkit::CourierFont(13));

    auto* bottom = new QHBoxLayout;
    CancelBt = MakeButton(QStringLiteral("&Cancel"), QStringLiteral("CancelBt"), this);
    PrgBar = new QProgressBar(this);
    PrgBar->setObjectName(QStringLiteral("PrgBar"));
    PrgBar->setTextVisible(false);
    // A range of 0 to 1 keeps the empty bar still, where a 0 to 0 range would make it a busy
    // indicator.
    PrgBar->setRange(0, 1);
    PrgBar->setValue(0);
    ProgressLabel = new QLabel(this);
    ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    SaveCsvBt = MakeButton(QStringLiteral("Save C&SV..."), QStringLiteral("SaveCsvBt"), this);
    SaveHtmlBt = MakeButton(QStringLiteral("Save &HTML..."), QStringLiteral("SaveHtmlBt"), this);
    bottom->addWidget(CancelBt);
    bottom->addWidget(PrgBar, 1);
    bottom->addWidget(ProgressLabel, 1);
    bottom->addWidget(SaveCsvBt);
    bottom->addWidget(SaveHtmlBt);

    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Table, 1);
    layout->addWidget(SummaryLabel);
    layout->addLayout(bottom);

    connect(StartBt, &QPushButton::clicked, this, &TJournalAuditForm::StartBtClick);
    connect(SavedTextBt, &QPushButton::clicked, this, &TJournalAuditForm::SavedTextBtClick);
    connect(DigestsFileBt, &QPushButton::clicked, this, &TJournalAuditForm::DigestsFileBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &TJournalAuditForm::CancelBtClick);
    // Escape goes to Cancel rather than closing the dialog directly.
    BindEscapeToCancel(this, CancelBt);
    connect(SaveCsvBt, &QPushButton::clicked, this, &TJournalAuditForm::SaveCsvBtClick);
    connect(SaveHtmlBt, &QPushButton::clicked, this, &TJournalAuditForm::SaveHtmlBtClick);
    // No audit is running yet and there are no rows, so only the buttons allowed by Connected
    // start enabled.
    UpdateButtons();
}

void TJournalAuditForm::showEvent(QShowEvent* event) {
    // Only shows made by the program are handled, not ones from the window system, such as
    // restoring a minimized window. If the rows were read from a printer and PortOpenings has
    // moved on since describeAudit stored it, they are grayed out as earlier.
    if (!event->spontaneous()) {
        if (fromPrinter_ && !rows_.isEmpty() && PortOpenings() != portOpening_) {
            showEarlier();
        }
        UpdateButtons();
    }
    QDialog::showEvent(event);
}

void TJournalAuditForm::reject() {
    // While an operation runs, the guard holds the close and endOperation carries it out later.
    if (!guard_->holdClose()) {
        QDialog::reject();
    }
}

void TJournalAuditForm::UpdateButtons() {
    const bool idle = !running_;
    // Both printer audits need Connected. The digests-file audit is offline, so it stays enabled
    // when disconnected.
    StartBt->setEnabled(idle && Connected);
    SavedTextBt->setEnabled(idle && Connected);
    DigestsFileBt->setEnabled(idle);
    CancelBt->setEnabled(running_);
    SaveCsvBt->setEnabled(idle && !rows_.isEmpty());
    SaveHtmlBt->setEnabled(idle && !rows_.isEmpty());
    RangeEdit->setEnabled(idle);
    PrinterVerdictBox->setEnabled(idle);
}

void TJournalAuditForm::beginOperation() {
    // cancelRequested_ is reset here, so a Cancel from an earlier audit cannot stop the new one.
    guard_->begin();
    SetMainWindowBusy(true);
    running_ = true;
    cancelRequested_ = false;
    UpdateButtons();
}

void TJournalAuditForm::endOperation() {
    running_ = false;
    // A Yes to a retry question here asks for nothing later: only a script run acts on it.
    RetryRequested = false;
    UpdateButtons();
    SetMainWindowBusy(false);
    guard_->end();  // a close asked for meanwhile is carried out here
}

void TJournalAuditForm::describeAudit(const QByteArray& source, bool printer) {
    // about_ is rebuilt from empty. Port and range are set only for audits that read the printer,
    // so a digests-file audit saves none.
    about_ = AuditAbout();
    about_.source = source;
    about_.date = tk().wallClock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    about_.version = QByteArray("Tarvik ") + toolkit::VersionText();
    fromPrinter_ = printer;
    if (printer) {
        about_.port = ToCp1251(PortRecordName(PortIndex));
        about_.range = ToCp1251(RangeEdit->text().trimmed());
        // This opening count is what showEvent compares PortOpenings against. Because fromPrinter_
        // is false for a digests-file audit, its rows are never grayed.
        portOpening_ = PortOpenings();
    }
}

void TJournalAuditForm::showEarlier() {
    earlier_ = true;
    for (int r = 0; r < Table->rowCount(); ++r) {
        for (int c = 0; c < Table->columnCount(); ++c) {
            if (QTableWidgetItem* item = Table->item(r, c)) {
                item->setForeground(QColor(0x70, 0x70, 0x70));
            }
        }
    }
    SummaryLabel->setText(QStringLiteral("Earlier audit, of the printer on %1 at %2: the port "
                                         "was connected again since, so these rows may not be "
                                         "of the printer connected now")
                              .arg(FromCp1251(about_.port), FromCp1251(about_.date)));
    SummaryLabel->setStyleSheet(EarlierColour);
}

// Resets only the table, labels and bar. total_ and startNs_ are set by each caller.
void TJournalAuditForm::clearRows() {
    rows_.clear();
    earlier_ = false;
    Table->setRowCount(0);
    SummaryLabel->clear();
    SummaryLabel->setStyleSheet(QString());
    ProgressLabel->clear();
    PrgBar->setRange(0, 1);
    PrgBar->setValue(0);
}

void TJournalAuditForm::addRow(const AuditRow& row) {
    rows_ << row;
    const int r = Table->rowCount();
    Table->insertRow(r);
    // The saved columns but the note, which is each cell's tool tip.
    const QList<QByteArray> cells = AuditRowFields(row);
    for (int c = 0; c < int(std::size(Columns)); ++c) {
        auto* item = new QTableWidgetItem(FromCp1251(cells[c]));
        // A failed row is red in every cell, not just in the verdict.
        if (AuditRowFailed(row)) {
            item->setForeground(Qt::red);
        }
        if (!row.note.isEmpty()) {
            item->setToolTip(FromCp1251(row.note));
        }
        Table->setItem(r, c, item);
    }
}

void TJournalAuditForm::started(int total) {
    // qMax keeps the bar from a 0 to 0 range when the range holds no Z-report.
    total_ = total;
    PrgBar->setRange(0, qMax(1, total));
    showProgress();
}

void TJournalAuditForm::rowDone(const AuditRow& row) {
    // Rows are forwarded to the main window only during StartBtClick's run against the printer.
    if (recording_) {
        emit auditRowDone(row);
    }
    addRow(row);
    showProgress();
}

bool TJournalAuditForm::cancelRequested() {
    return cancelRequested_;
}

void TJournalAuditForm::showProgress() {
    // The bar counts rows received, against the total given by started.
    PrgBar->setValue(int(rows_.size()));
    ProgressLabel->setText(QString::fromLatin1(
        AuditProgressText(int(rows_.size()), total_, tk().monotonicNs() - startNs_)));
}

void TJournalAuditForm::showEnd(AuditEnd end, const QByteArray& why) {
    // Example: the reason "the printer is not ready" becomes "The printer is not ready: nothing
    // was audited". For LinkFailed, why is used as it stands, lowercase, inside the parentheses.
    QString text = QString::fromLatin1(AuditCountsText(rows_));
    QString reason = FromCp1251(why);
    if (!reason.isEmpty()) {
        reason[0] = reason[0].toUpper();
    }
    if (about_.source != PrinterSource) {
        // An audit of a saved text names the file (and what it was audited against).
        text = FromCp1251(about_.source) + QStringLiteral(": ") + text;
    }
    switch (end) {
        case AuditEnd::Completed:
            if (rows_.isEmpty()) {
                // A completed audit with no rows replaces the whole text, so the file prefix is
                // dropped too.
                text = QStringLiteral("No Z-report was audited");
            }
            break;
        case AuditEnd::Cancelled:
            text += QStringLiteral(" (cancelled)");
            break;
        case AuditEnd::CheckFailed:
        case AuditEnd::RangeFailed:
            text = reason + QStringLiteral(": nothing was audited");
            break;
        case AuditEnd::LinkFailed:
            text += QStringLiteral(" (stopped: %1)").arg(FromCp1251(why));
            break;
    }
    SummaryLabel->setText(text);
    // Green only when the audit ran to its end and every row matches; red when a row
    // failed, the audit stopped or nothing was audited.
    const bool failed = std::any_of(rows_.begin(), rows_.end(), AuditRowFailed);
    SummaryLabel->setStyleSheet(
        end != AuditEnd::Completed || failed || rows_.isEmpty() ? FailColour : PassColour);
    // Columns are fitted here, once per audit.
    Table->resizeColumnsToContents();
    // The final progress text is given 0 as elapsed time.
    ProgressLabel->setText(QString::fromLatin1(AuditProgressText(int(rows_.size()), total_, 0)));
}

// A bad range shows its parse error, and the caller returns before beginOperation, so nothing is
// locked or cleared.
bool TJournalAuditForm::readRange(AuditRange* range) {
    QByteArray error;
    if (!ParseAuditRange(ToCp1251(RangeEdit->text()), range, &error)) {
        toolkit::ShowError(FromCp1251(error));
        return false;
    }
    return true;
}

void TJournalAuditForm::StartBtClick() {
    AuditSettings settings;
    if (!readRange(&settings.range)) {
        return;
    }
    settings.askPrinterVerdict = PrinterVerdictBox->isChecked();
    beginOperation();
    clearRows();
    // Both are reset before describeAudit and before the run, so the progress text does not carry
    // numbers over from an earlier audit.
    total_ = 0;
    startNs_ = tk().monotonicNs();
    describeAudit(PrinterSource, true);
    // recording_ covers only the synchronous run. auditEnded is emitted before the summary is
    // shown.
    recording_ = true;
    emit auditStarted(RangeEdit->text());
    QByteArray why;
    const AuditEnd end = RunJournalAudit(settings, *this, &why);
    recording_ = false;
    emit auditEnded(end);
    showEnd(end, why);
    endOperation();
}

bool TJournalAuditForm::loadSavedText(QList<QByteArray>* lines) {
    const QString path = toolkit::ChooseFileToOpen(
        toolkit::FileKind::JournalText,
        QStringLiteral("Текстови файлове (*.txt);;Всички файлове (*.*)"), QStringLiteral("TXT"));
    // An empty path means the file dialog was cancelled: no error is shown.
    if (path.isEmpty()) {
        return false;
    }
    QByteArray bytes;
    QString error;
    if (!toolkit::ReadWholeFile(path, MaxJournalFileBytes, &bytes, &error)) {
        toolkit::ShowError(error);
        return false;
    }
    *lines = SplitJournalFile(bytes);
    // textName_ changes only on a successful read. The callers use it right after, in
    // describeAudit.
    textName_ = ToCp1251(QFileInfo(path).fileName());
    return true;
}

void TJournalAuditForm::SavedTextBtClick() {
    AuditRange range;
    QList<QByteArray> lines;
    // The range is checked before the file is asked for, so a bad range never opens the dialog.
    if (!readRange(&range) || !loadSavedText(&lines)) {
        return;
    }
    beginOperation();
    clearRows();
    total_ = 0;
    startNs_ = tk().monotonicNs();
    describeAudit(textName_ + " against the printer's stored digests", true);
    // The digests come first, with the progress of their reading; the text is then
    // placed against them, with its own progress.
    struct Reading : AuditListener {
        // Reading forwards the start count and Cancel to the form but drops each row: the digests
        // it reads are not shown as table rows.
        TJournalAuditForm* form;
        void started(int total) override { form->started(total); }
        void rowDone(const AuditRow&) override {}
        bool cancelRequested() override { return form->cancelRequested(); }
    } reading;
    reading.form = this;
    QList<ReferenceDigest> digests;
    QByteArray why;
    AuditEnd end = ReadReferenceDigests(range, reading, &digests, &why);
    // If reading the digests was cancelled or failed, no text is placed, and showEnd reports why.
    if (end == AuditEnd::Completed) {
        end = placeTexts(lines, digests);
    }
    showEnd(end, why);
    endOperation();
}

AuditEnd TJournalAuditForm::placeTexts(const QList<QByteArray>& lines,
                                       const QList<ReferenceDigest>& digests) {
    // The texts are placed with the progress shown at screen rate and Cancel seen at once.
    std::int64_t shownNs = 0;
    // This runs for every step of AuditJournalText, but it repaints and processes events at most
    // once per 33 ms. With a step every millisecond, it refreshes about once in 33 calls. Cancel
    // is checked on every call.
    const auto progress = [this, &shownNs](int done, int total) {
        const std::int64_t now = tk().monotonicNs();
        if (now - shownNs >= ProgressIntervalNs) {
            shownNs = now;
            total_ = total;
            PrgBar->setRange(0, qMax(1, total));
            PrgBar->setValue(done);
            ProgressLabel->setText(
                QString::fromLatin1(AuditProgressText(done, total, now - startNs_)));
            tk().processEvents();
        }
        return !cancelRequested_;
    };
    bool cancelled = false;
    // The returned rows are added only after placing ends, including after a cancel, so the rows
    // already placed stay.
    const QList<AuditRow> rows = AuditJournalText(lines, digests, progress, &cancelled);
    // total_ is reset to the digests count so that showEnd's final progress text shows the full
    // total.
    total_ = int(digests.size());
    for (const AuditRow& row : rows) {
        addRow(row);
    }
    return cancelled ? AuditEnd::Cancelled : AuditEnd::Completed;
}

void TJournalAuditForm::DigestsFileBtClick() {
    QList<QByteArray> lines;
    // The text is chosen first, then the digests file. Any failure before beginOperation returns,
    // leaving the earlier rows in place.
    if (!loadSavedText(&lines)) {
        return;
    }
    const QString path = toolkit::ChooseFileToOpen(
        toolkit::FileKind::Audit, QStringLiteral("Digests (*.csv *.txt);;Всички файлове (*.*)"),
        QStringLiteral("csv"));
    if (path.isEmpty()) {
        return;
    }
    QByteArray bytes;
    QString error;
    if (!toolkit::ReadWholeFile(path, MaxDigestsFileBytes, &bytes, &error)) {
        toolkit::ShowError(error);
        return;
    }
    QList<ReferenceDigest> digests;
    QByteArray parseError;
    if (!ParseDigestsFile(bytes, &digests, &parseError)) {
        toolkit::ShowError(QFileInfo(path).fileName() + QStringLiteral(": ") +
                           FromCp1251(parseError));
        return;
    }
    beginOperation();
    clearRows();
    describeAudit(textName_ + " against " + ToCp1251(QFileInfo(path).fileName()), false);
    total_ = int(digests.size());
    startNs_ = tk().monotonicNs();
    const AuditEnd end = placeTexts(lines, digests);
    // No why is passed: an offline audit can only complete or be cancelled.
    showEnd(end);
    endOperation();
}

void TJournalAuditForm::CancelBtClick() {
    cancelRequested_ = true;
    // The flag is seen between exchanges and by placeTexts' callback. WakeExchange reaches an
    // exchange that is still waiting for the printer.
    WakeExchange();
}

void TJournalAuditForm::save(const QString& filter, const QString& suffix,
                             const QByteArray& bytes) {
    const QString path = toolkit::ChooseFileToSave(
        toolkit::FileKind::Audit, filter, suffix,
        toolkit::DatedFileName(QStringLiteral("audit"), suffix.toLower(), tk().wallClock()));
    // A cancelled dialog or a declined overwrite returns silently. Only a failed write is
    // reported.
    if (path.isEmpty() || !toolkit::ConfirmOverwrite(path)) {
        return;
    }
    QString error;
    if (!toolkit::WriteWholeFile(path, bytes, &error)) {
        toolkit::ShowError(error);
    }
}

void TJournalAuditForm::SaveCsvBtClick() {
    // The buttons are enabled only when idle with rows, so rows_ and about_ here are those of the
    // finished audit.
    save(QStringLiteral("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"),
         AuditCsv(rows_, about_));
}

void TJournalAuditForm::SaveHtmlBtClick() {
    // The same rows and description are saved as HTML, through the same save path as the CSV.
    save(QStringLiteral("HTML files (*.html *.htm);;All files (*)"), QStringLiteral("html"),
         AuditHtml(rows_, about_));
}
