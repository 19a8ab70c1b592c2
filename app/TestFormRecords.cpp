// The main window's record of its runs: Record Runs and the results database's settings (the
// station's name, the line's database), each run's row in the station's results database,
// and the runs sent on to the line with how many wait shown in the status bar.

#include "app/LineForwarder.h"
#include "app/RunRecording.h"
#include "app/TestForm.h"
#include "link/SerialPort.h"
#include "readers/DumpForms.h"
#include "readers/ImageCompare.h"
#include "records/LineDatabase.h"
#include "records/RunWriter.h"
#include "records/StationRecord.h"
#include "runner/AuditMode.h"
#include "runner/DumpMode.h"
#include "runner/RunOptions.h"
#include "runner/RunRecorder.h"
#include "script/ScriptFiles.h"
#include "state/AppState.h"
#include "toolkit/Settings.h"
#include "toolkit/Toolkit.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QSysInfo>
#include <QTextBlock>
#include <QTimer>

namespace {

// Settings keys. A missing Record key means recording is on, a missing Station key falls back to
// the host name, and an empty LineDb means there is no line database.
const QString RecordKey = QStringLiteral("Records/Record");
const QString StationKey = QStringLiteral("Records/Station");
const QString LineDbKey = QStringLiteral("Records/LineDb");

// The memory a dump window reads, as the runner's --dump names it.
QString DumpMemory(const TDumpForm& dump) {
    // The window's variant is matched by address against CodeMemoryDump, so "code" is returned
    // only for that exact object; every other variant is named "fiscal".
    return &dump.variant() == &CodeMemoryDump ? QStringLiteral("code") : QStringLiteral("fiscal");
}

// Gives the lowercase hex form of the digest, 64 characters long.
QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace

// Needs ModeM and StationM to exist already, since the two new items are placed relative to
// StationM in that menu.
void TTestForm::buildRecords() {
    RecordRunsM = new QAction(QStringLiteral("&Record Runs"), this);
    RecordRunsM->setCheckable(true);
    RecordRunsM->setToolTip(QStringLiteral(
        "Records every script run, with each command and answer, in the station's results "
        "database"));
    RecordRunsM->setChecked(toolkit::OpenSettings()->value(RecordKey, true).toBool());
    connect(RecordRunsM, &QAction::toggled, this, &TTestForm::RecordRunsMClick);
    ResultsDbM = new QAction(QStringLiteral("Results &Database..."), this);
    connect(ResultsDbM, &QAction::triggered, this, &TTestForm::ResultsDbMClick);
    // After Station..., before the log's items.
    const QList<QAction*> items = ModeM->actions();
    // With the items [Load, Save, Station, Save Log], StationM is at 2, so at is 3 and both
    // actions go before Save Log. If StationM is missing, indexOf gives -1 and at is 0; if it is
    // last, at equals the size. In both cases before is nullptr and the actions are appended.
    const int at = static_cast<int>(items.indexOf(StationM)) + 1;
    // A null `before` makes insertAction append. Inserting both actions before the same item keeps
    // Record Runs above Results Database.
    QAction* before = at > 0 && at < items.size() ? items.at(at) : nullptr;
    ModeM->insertAction(before, RecordRunsM);
    ModeM->insertAction(before, ResultsDbM);

    LineLb = new QLabel(this);
    LineLb->setTextFormat(Qt::PlainText);
    LineLb->setAccessibleName(QStringLiteral("Records waiting for the line"));
    // Stays hidden until showLinePending finds runs waiting.
    LineLb->hide();
    statusBar()->addPermanentWidget(LineLb);

    forwarder_ = new LineForwarder(this);
    // The forwarder's first count is ignored; only the pending count and error reach the status
    // bar.
    connect(forwarder_, &LineForwarder::forwarded, this,
            [this](int, int pending, const QString& error) { showLinePending(pending, error); });
    // Runs left waiting by an earlier session go once the window is up.
    QTimer::singleShot(0, this, &TTestForm::ForwardToLine);
}

bool TTestForm::recordingRuns() const {
    // Reads the menu's check state rather than the settings; both are kept equal by
    // RecordRunsMClick.
    return RecordRunsM->isChecked();
}

void TTestForm::RecordRunsMClick(bool on) {
    toolkit::OpenSettings()->setValue(RecordKey, on);
    // Turning recording off closes an open database. Turning it on opens nothing here:
    // openRecording opens it when a run needs it.
    if (!on && recording_) {
        recording_->close();
    }
}

QString TTestForm::stationName() const {
    // Once a name has been stored, even an empty one from the dialog, the stored text is returned
    // instead of the host name.
    return toolkit::OpenSettings()->value(StationKey, QSysInfo::machineHostName()).toString();
}

QString TTestForm::lineUrl() const {
    return toolkit::OpenSettings()->value(LineDbKey).toString();
}

// OK is held back until the line address parses. The station name is taken as typed, trimmed, and
// both values are saved only after the dialog is accepted.
void TTestForm::ResultsDbMClick() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Results Database"));
    auto* layout = new QFormLayout(&dialog);
    auto* path = new QLabel(records::DefaultResultsPath(), &dialog);
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addRow(QStringLiteral("Results database:"), path);
    auto* station = new QLineEdit(stationName(), &dialog);
    station->setAccessibleName(QStringLiteral("Station name"));
    auto* stationLabel = new QLabel(QStringLiteral("&Station name:"), &dialog);
    stationLabel->setBuddy(station);
    layout->addRow(stationLabel, station);
    auto* line = new QLineEdit(lineUrl(), &dialog);
    line->setPlaceholderText(QStringLiteral("postgresql://user@host/line (empty: none)"));
    line->setAccessibleName(QStringLiteral("Line database"));
    auto* lineLabel = new QLabel(QStringLiteral("&Line database:"), &dialog);
    lineLabel->setBuddy(line);
    layout->addRow(lineLabel, line);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        records::LineAddress address;
        QString error;
        const QString url = line->text().trimmed();
        // An empty field is accepted and means no line. The parsed address is discarded; parsing
        // here only checks the text.
        if (!url.isEmpty() && !records::ParseLineUrl(url, &address, &error)) {
            toolkit::ShowError(QStringLiteral("The line database: %1").arg(error));
            return;
        }
        dialog.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Runs with a local event loop. The lambda above uses `line` and `dialog` by reference while
    // it runs.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const std::unique_ptr<QSettings> settings = toolkit::OpenSettings();
    settings->setValue(StationKey, station->text().trimmed());
    settings->setValue(LineDbKey, line->text().trimmed());
    // Sends any waiting runs to the new line at once and refreshes the waiting count, or hides it
    // when the line was cleared.
    ForwardToLine();
}

// A single RunRecording is created on first use and reused. open is called with the default
// results path each time a caller needs it. `error` is filled only when a pointer is given and the
// open fails.
RunRecording* TTestForm::openRecording(QString* error) {
    if (!recordingRuns()) {
        return nullptr;
    }
    if (!recording_) {
        recording_ = std::make_unique<RunRecording>();
    }
    QString why;
    if (!recording_->open(records::DefaultResultsPath(), &why)) {
        if (error) {
            *error = why;
        }
        return nullptr;
    }
    return recording_.get();
}

records::RunStart TTestForm::recordStart(const QList<QByteArray>& selected, QByteArray* bytes) {
    records::RunStart start;
    start.kind = QStringLiteral("script");
    start.unitId = recordUnit_;
    start.station = stationName();
    // The port is named only while connected and PortIndex is inside PortNames; portName is the
    // stable name kept for finding the device again.
    start.port = Connected && PortIndex >= 0 && PortIndex < PortNames.size()
                     ? PortNames.at(PortIndex)
                     : QString();
    start.portName = Connected ? connectedName_ : QString();
    start.script = scriptPath_;
    // The digest of what runs: the script's file when the editor holds it unchanged, else
    // the lines as the editor (or its selection) holds them.
    QString readError;
    if (!selected.isEmpty()) {
        *bytes = script::JoinScriptLines(selected);
        const QTextCursor cursor = ScrMemo->textCursor();
        const int first = ScrMemo->document()->findBlock(cursor.selectionStart()).blockNumber();
        start.subject = QStringLiteral("lines %1-%2").arg(first + 1).arg(first + selected.size());
    } else if (scriptPath_.isEmpty() || ScrMemo->document()->isModified() ||
               !script::ReadScriptFile(scriptPath_, bytes, &readError)) {
        QList<QByteArray> lines;
        for (QTextBlock block = ScrMemo->document()->begin(); block.isValid();
             block = block.next()) {
            lines.append(script::EditorTextToScript(block.text()));
        }
        *bytes = script::JoinScriptLines(lines);
    }
    start.scriptSha256 = Sha256(*bytes);
    return start;
}

void TTestForm::RecordRunNotStarted(const QString& why, int status) {
    RunRecording* recording = openRecording();
    QByteArray bytes;
    QString error;
    // With recording off or a row that cannot begin, the failed start goes unrecorded, and
    // silently.
    if (!recording || !recording->begin(recordStart({}, &bytes), &error)) {
        return;
    }
    RunVerdict verdict;
    // The reason becomes the verdict's error, and the row is closed straight away with the
    // caller's exit status.
    verdict.ended = true;
    verdict.error = why;
    recording->finish(verdict, status);
    ForwardToLine();
}

void TTestForm::DumpStarted(const TDumpForm& dump) {
    RunRecording* recording = openRecording();
    // An operation already being recorded is left alone, so the dump gets no row of its own. No
    // unit or script is set for a dump.
    if (!recording || recording->active()) {
        return;
    }
    records::RunStart start;
    start.kind = QStringLiteral("dump");
    start.station = stationName();
    start.port = Connected && PortIndex >= 0 && PortIndex < PortNames.size()
                     ? PortNames.at(PortIndex)
                     : QString();
    start.portName = Connected ? connectedName_ : QString();
    start.subject = DumpMemory(dump);
    QString error;
    if (!recording->begin(start, &error)) {
        // The read goes on: what it reads is in its window, and the operator is told.
        toolkit::ShowError(QStringLiteral("The memory read is not recorded: ") + error);
    }
}

// Only an active record is closed. A cancelled dump ends with ExitStopped; any other end is mapped
// by the runner's dump status, and the digest is of DumpImage().
void TTestForm::DumpEnded(const TDumpForm& dump) {
    if (!recording_ || !recording_->active()) {
        return;
    }
    const DumpEnd end = dump.lastEnd();
    const int status =
        end == DumpEnd::Cancelled ? runner::ExitStopped : runner::DumpExitStatus(end, nullptr);
    recording_->finishOperation(status, runner::DumpJson(DumpMemory(dump), DigestImage(DumpImage()),
                                                         dump.partial(), QString(), nullptr));
    if (recording_->failed()) {
        toolkit::ShowError(QStringLiteral("The memory read's record is incomplete: ") +
                           recording_->error());
    }
    ForwardToLine();
}

void TTestForm::AuditStarted(const QString& range) {
    // Reset before any check, so counts from an earlier audit never carry over, even when this
    // audit is not recorded.
    auditCounts_ = AuditCounts();
    RunRecording* recording = openRecording();
    if (!recording || recording->active()) {
        return;
    }
    records::RunStart start;
    start.kind = QStringLiteral("audit");
    start.station = stationName();
    start.port = Connected && PortIndex >= 0 && PortIndex < PortNames.size()
                     ? PortNames.at(PortIndex)
                     : QString();
    start.portName = Connected ? connectedName_ : QString();
    start.subject = range.trimmed();
    QString error;
    if (!recording->begin(start, &error)) {
        toolkit::ShowError(QStringLiteral("The journal audit is not recorded: ") + error);
    }
}

void TTestForm::AuditRowDone(const AuditRow& row) {
    if (recording_ && recording_->active()) {
        // Rows are counted only while a record is active; unrecorded audits leave the counts
        // empty.
        auditCounts_.add(row);
        // The row as the runner's summary has it, and from that as its record.
        recording_->auditRow(records::AuditRowFromJson(runner::AuditRowJson(row)));
    }
}

void TTestForm::AuditEnded(AuditEnd end) {
    // Copied and then reset before the active check, so the next audit starts from zero whatever
    // happens below.
    const AuditCounts counts = auditCounts_;
    auditCounts_ = AuditCounts();
    if (!recording_ || !recording_->active()) {
        return;
    }
    const int status =
        end == AuditEnd::Cancelled ? runner::ExitStopped : runner::AuditExitStatus(counts, end);
    // An audit's record carries no JSON summary, only the number of rows and how many of them
    // matched.
    recording_->finishOperation(status, QJsonObject(), counts.rows(),
                                counts.of(AuditVerdict::Matches));
    if (recording_->failed()) {
        toolkit::ShowError(QStringLiteral("The journal audit's record is incomplete: ") +
                           recording_->error());
    }
    ForwardToLine();
}

bool TTestForm::beginRecord(const QList<QByteArray>& selected, RunRecording** record,
                            QString* error) {
    *record = nullptr;
    // With recording off the run goes ahead with no record (*record stays nullptr).
    if (!recordingRuns()) {
        return true;
    }
    QString why;
    RunRecording* recording = openRecording(&why);
    QByteArray bytes;
    // The start is computed even when opening failed, because `bytes` (the script's lines) is
    // needed for the numbers check below.
    const records::RunStart start = recordStart(selected, &bytes);
    if (!recording || !recording->begin(start, &why)) {
        *error = QStringLiteral(
                     "The run is not started: it cannot be recorded (%1). Turn Record Runs off "
                     "(menu Scripts) to run without a record.")
                     .arg(why);
        return false;
    }
    // A script that gives numbers claims each on the line before it is sent: without the
    // line it does not start.
    const QString url = lineUrl();
    if (!url.isEmpty() && runner::ScriptGivesNumbers(bytes) && !recording->connectLine(url, &why)) {
        // The row already begun is closed with ExitLineDbDown, so the refused run is still
        // recorded as such rather than left open.
        recording->finish(tally_.verdict(), runner::ExitLineDbDown);
        *error = QStringLiteral(
                     "The run is not started: its numbers cannot be claimed on the line "
                     "database (%1).")
                     .arg(why);
        return false;
    }
    // From here the tally passes the run's events to the record; endRecord detaches it.
    tally_.setListener(recording);
    *record = recording;
    return true;
}

void TTestForm::endRecord(int status) {
    // Detached first, so nothing the tally reports after the run's end reaches a closed record.
    tally_.setListener(nullptr);
    if (!recording_ || !recording_->active()) {
        return;
    }
    recording_->finish(tally_.verdict(), status);
    if (recording_->failed()) {
        // Told once for the run, however many of its writes failed.
        const QString error =
            QStringLiteral("the run's record is incomplete: ") + recording_->error();
        // A failed write turns the run's verdict into a failure. In station mode the verdict alone
        // carries it, with no message box.
        tally_.fail(error);
        if (!stationMode_) {
            toolkit::ShowError(error);
        }
    }
    ForwardToLine();
}

void TTestForm::ForwardToLine() {
    const QString url = lineUrl();
    QString error;
    // Without a line URL, or with no open recording, there is nothing to send, and the label
    // hides.
    RunRecording* recording = url.isEmpty() ? nullptr : openRecording(&error);
    if (!recording) {
        LineLb->hide();
        return;
    }
    // The count shown now is the one before sending; the forwarder's forwarded signal later
    // replaces it through showLinePending.
    showLinePending(recording->pendingCount(&error), error);
    forwarder_->forward(recording->station().path(), url);
}

void TTestForm::showLinePending(int pending, const QString& error) {
    if (lineUrl().isEmpty() || !recordingRuns()) {
        LineLb->hide();
        return;
    }
    // A negative count means the results database could not be counted. The label then shows, and
    // its tooltip holds the reason.
    if (pending < 0) {
        LineLb->setText(QStringLiteral("The records cannot be read"));
    } else {
        LineLb->setText(records::RecordsWaitText(pending) + QStringLiteral(" for the line"));
    }
    LineLb->setToolTip(error);
    // Zero waiting hides the label; an empty error clears the tooltip.
    LineLb->setVisible(pending != 0);
}
