/*
 * Drives a StationMachine from port events, the printer check, typed identities and Enter, and
 * runs the main window's script whenever the machine says a run should start. A PortWatch reports
 * the chosen port appearing and going away. portAppeared moves the machine to Checking, and
 * checkPrinter opens the port and asks the printer; when there is no answer it closes the port and
 * arms a single-shot retry. run takes or reads the identity, runs the script through TTestForm,
 * hands the verdict back to the machine and adds a record to the day and to the list. start
 * switches the main window into station mode and installs a toolkit wrapper that answers every
 * Yes/No box with No; finish undoes both, and the destructor calls it too.
 */
#include "app/StationForm.h"

#include "app/RunRecording.h"
#include "app/TestForm.h"
#include "app/VerdictPanel.h"
#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "link/PortWatch.h"
#include "records/RecordQueries.h"
#include "runner/RunOptions.h"
#include "runner/UnitIdentity.h"
#include "state/AppState.h"
#include "state/LogOutput.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Fonts.h"
#include "toolkit/Settings.h"
#include "toolkit/Toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The station's options are kept between sessions under these six keys; loadOptions reads them and
// saveOptions writes them all together.
const QString StartByItselfKey = QStringLiteral("Station/StartByItself");
const QString UnitFromPrinterKey = QStringLiteral("Station/UnitFromPrinter");
const QString UnitCommandKey = QStringLiteral("Station/UnitCommand");
const QString UnitFieldKey = QStringLiteral("Station/UnitField");
const QString UnitMatchKey = QStringLiteral("Station/UnitMatch");
const QString SoundKey = QStringLiteral("Station/Sound");

// How soon a printer whose port is there but which did not answer is asked again.
constexpr int RetryMs = 500;

// Running comes before everything else; otherwise the last verdict's look is kept once any run has
// ended, whatever the phase, so a verdict stays up while the next printer is awaited and checked;
// Waiting is shown only before the first run.
VerdictBanner::Look BannerLook(const StationMachine& machine) {
    if (machine.phase() == StationMachine::Phase::Running) {
        return VerdictBanner::Look::Running;
    }
    if (machine.lastVerdict().ended) {
        return LookOf(machine.lastVerdict());
    }
    return VerdictBanner::Look::Waiting;
}

// The look decides the glyph: one for running, one for waiting, and the verdict's own symbol from
// VerdictSymbol for every other look.
QString BannerSymbol(const StationMachine& machine) {
    switch (BannerLook(machine)) {
        case VerdictBanner::Look::Running:
            return QStringLiteral("\u25B6");
        case VerdictBanner::Look::Waiting:
            return QStringLiteral("\u25CB");
        default:
            return VerdictSymbol(machine.lastVerdict());
    }
}

// While the station runs, nobody stands at the screen to answer the question whether to
// send a command again: it is answered No, as the runner answers it, and the command's
// red answer fails the run. Every other box goes to the toolkit underneath.
class StationToolkit : public toolkit::Toolkit {
public:
    // Holds a reference to the toolkit that was installed when start ran; finish puts that one
    // back.
    explicit StationToolkit(toolkit::Toolkit& inner) : inner_(inner) {}
    toolkit::Answer messageBox(const QString& text, const QString& title,
                               toolkit::Buttons buttons) override {
        if (buttons == toolkit::Buttons::YesNo) {
            return toolkit::Answer::No;
        }
        return inner_.messageBox(text, title, buttons);
    }
    // Everything except the Yes/No question is forwarded unchanged, so file dialogs, sleeps, waits
    // and clocks work during station runs as they do outside the station.
    QString openFileName(const QString& d, const QString& f, const QString& s) override {
        return inner_.openFileName(d, f, s);
    }
    QString saveFileName(const QString& d, const QString& f, const QString& s) override {
        return inner_.saveFileName(d, f, s);
    }
    void processEvents() override { inner_.processEvents(); }
    void sleepMs(int ms) override { inner_.sleepMs(ms); }
    void waitMs(int ms) override { inner_.waitMs(ms); }
    QDateTime wallClock() override { return inner_.wallClock(); }
    std::int64_t monotonicNs() override { return inner_.monotonicNs(); }

    toolkit::Toolkit& inner() { return inner_; }

private:
    toolkit::Toolkit& inner_;
};

// Set by start and cleared by finish; it is a single global, so only one station wrapper is
// installed at a time.
StationToolkit* ActiveStationToolkit = nullptr;

}  // namespace

// Order matters: the controls must exist before loadOptions sets them, and before updateCounts,
// loadRecordedRuns and showState fill them. The retry timer is single-shot and is armed only by
// checkPrinter.
TStationForm::TStationForm(TTestForm* form, QWidget* parent) : QDialog(parent), form_(form) {
    setWindowTitle(QStringLiteral("Station"));
    setWindowModality(Qt::ApplicationModal);
    buildControls();
    watch_ = new PortWatch(this);
    connect(watch_, &PortWatch::present, this, &TStationForm::portAppeared);
    connect(watch_, &PortWatch::absent, this, &TStationForm::portWentAway);
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(RetryMs);
    connect(retry_, &QTimer::timeout, this, &TStationForm::checkPrinter);
    loadOptions();
    updateCounts();
    loadRecordedRuns();
    showState();
}

// finish returns at once when the station was never started or has already finished, so closing
// and then destroying the window undoes station mode only once.
TStationForm::~TStationForm() {
    finish();
}

void TStationForm::buildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    Banner = new VerdictBanner(72, this);
    Banner->setMinimumHeight(140);
    top->addWidget(Banner, 3);
    UnitLb = new QLabel(this);
    UnitLb->setTextFormat(Qt::PlainText);
    UnitLb->setFont(toolkit::ArialFont(40, true));
    UnitLb->setAlignment(Qt::AlignCenter);
    UnitLb->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    UnitLb->setAccessibleName(QStringLiteral("Unit"));
    top->addWidget(UnitLb, 2);
    layout->addLayout(top);

    PromptLb = new QLabel(this);
    PromptLb->setTextFormat(Qt::PlainText);
    PromptLb->setFont(toolkit::ArialFont(24, true));
    PromptLb->setAlignment(Qt::AlignCenter);
    PromptLb->setAccessibleName(QStringLiteral("Next step"));
    layout->addWidget(PromptLb);

    auto* form = new QFormLayout;
    UnitEd = new QLineEdit(this);
    UnitEd->setFont(toolkit::ArialFont(22, true));
    UnitEd->setPlaceholderText(QStringLiteral("scan the barcode, or type and press Enter"));
    UnitEd->setAccessibleName(QStringLiteral("Unit identity"));
    auto* unitLabel = new QLabel(QStringLiteral("&Unit identity:"), this);
    unitLabel->setBuddy(UnitEd);
    form->addRow(unitLabel, UnitEd);

    auto* source = new QHBoxLayout;
    // Index 0 means typed or scanned and index 1 means read from the printer; the option code
    // checks currentIndex() == 1 everywhere.
    UnitSourceCb = new QComboBox(this);
    UnitSourceCb->addItems(
        {QStringLiteral("Typed or scanned"), QStringLiteral("Read from the printer")});
    UnitSourceCb->setAccessibleName(QStringLiteral("Where the identity comes from"));
    source->addWidget(UnitSourceCb);
    auto* commandLabel = new QLabel(QStringLiteral("Co&mmand:"), this);
    UnitCommandEd = new QLineEdit(this);
    UnitCommandEd->setPlaceholderText(QStringLiteral("CMD[,DATA]"));
    UnitCommandEd->setAccessibleName(QStringLiteral("Identity command"));
    commandLabel->setBuddy(UnitCommandEd);
    source->addWidget(commandLabel);
    source->addWidget(UnitCommandEd);
    auto* fieldLabel = new QLabel(QStringLiteral("Fi&eld:"), this);
    UnitFieldSb = new QSpinBox(this);
    // The field number passed to runner::UnitIdFromAnswer; loadOptions falls back to 1 when
    // nothing is stored.
    UnitFieldSb->setRange(1, 99);
    UnitFieldSb->setAccessibleName(QStringLiteral("Identity field"));
    fieldLabel->setBuddy(UnitFieldSb);
    source->addWidget(fieldLabel);
    source->addWidget(UnitFieldSb);
    auto* matchLabel = new QLabel(QStringLiteral("Matc&h:"), this);
    UnitMatchEd = new QLineEdit(this);
    UnitMatchEd->setPlaceholderText(QStringLiteral("FS(\\d+), instead of the field"));
    UnitMatchEd->setToolTip(
        QStringLiteral("A regular expression: the identity is its first group in the answer"));
    UnitMatchEd->setAccessibleName(QStringLiteral("Identity pattern"));
    matchLabel->setBuddy(UnitMatchEd);
    source->addWidget(matchLabel);
    source->addWidget(UnitMatchEd);
    auto* sourceLabel = new QLabel(QStringLiteral("I&dentity:"), this);
    sourceLabel->setBuddy(UnitSourceCb);
    form->addRow(sourceLabel, source);

    auto* options = new QHBoxLayout;
    StartByItselfCb =
        new QCheckBox(QStringLiteral("Start &by itself when the printer answers"), this);
    options->addWidget(StartByItselfCb);
    SoundCb = new QCheckBox(QStringLiteral("S&ound at the end of a run"), this);
    options->addWidget(SoundCb);
    options->addStretch(1);
    form->addRow(QString(), options);
    layout->addLayout(form);

    CountsLb = new QLabel(this);
    CountsLb->setTextFormat(Qt::PlainText);
    CountsLb->setFont(toolkit::ArialFont(20, true));
    CountsLb->setAccessibleName(QStringLiteral("Counts of the day"));
    layout->addWidget(CountsLb);

    // Four columns, matching the item that showRecord builds: time, unit, marked verdict, first
    // failure.
    LastTw = new QTreeWidget(this);
    LastTw->setRootIsDecorated(false);
    LastTw->setColumnCount(4);
    LastTw->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Unit"),
                             QStringLiteral("Verdict"), QStringLiteral("First failure")});
    LastTw->setAccessibleName(QStringLiteral("Last printers"));
    LastTw->header()->setStretchLastSection(true);
    layout->addWidget(LastTw, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    StartBt = new QPushButton(QStringLiteral("&Start"), this);
    StartBt->setToolTip(QStringLiteral("Starts the run on the printer that answered (Enter)"));
    buttons->addWidget(StartBt);
    CancelBt = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBt->setToolTip(QStringLiteral("Stops the run (Escape)"));
    buttons->addWidget(CancelBt);
    CloseBt = new QPushButton(QStringLiteral("&Leave Station"), this);
    buttons->addWidget(CloseBt);
    layout->addLayout(buttons);
    // None of the buttons may be the dialog's default, so Enter in the identity field reaches
    // returnPressed and unitReturn and never presses Start or Leave Station.
    for (QPushButton* button : {StartBt, CancelBt, CloseBt}) {
        button->setAutoDefault(false);
    }

    connect(UnitEd, &QLineEdit::returnPressed, this, &TStationForm::unitReturn);
    connect(StartBt, &QPushButton::clicked, this, &TStationForm::startClicked);
    connect(CancelBt, &QPushButton::clicked, this, &TStationForm::cancelClicked);
    connect(CloseBt, &QPushButton::clicked, this, &QDialog::close);
    // The identity source and start-by-itself change how the machine behaves, so they go through
    // optionsChanged; the remaining options only need to be saved.
    connect(UnitSourceCb, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TStationForm::optionsChanged);
    connect(StartByItselfCb, &QCheckBox::toggled, this, &TStationForm::optionsChanged);
    connect(SoundCb, &QCheckBox::toggled, this, &TStationForm::saveOptions);
    connect(UnitCommandEd, &QLineEdit::editingFinished, this, &TStationForm::saveOptions);
    connect(UnitMatchEd, &QLineEdit::editingFinished, this, &TStationForm::saveOptions);
    connect(UnitFieldSb, qOverload<int>(&QSpinBox::valueChanged), this, &TStationForm::saveOptions);
    resize(1000, 700);
}

void TStationForm::loadOptions() {
    const std::unique_ptr<QSettings> settings = toolkit::OpenSettings();
    // Blocking stops setValue and setChecked from firing optionsChanged or saveOptions, which
    // would write back half-loaded values. The two line edits need no blocker because setText does
    // not emit editingFinished.
    const QSignalBlocker b1(UnitSourceCb), b2(StartByItselfCb), b3(SoundCb), b4(UnitFieldSb);
    StartByItselfCb->setChecked(settings->value(StartByItselfKey, true).toBool());
    UnitSourceCb->setCurrentIndex(settings->value(UnitFromPrinterKey, false).toBool() ? 1 : 0);
    UnitCommandEd->setText(settings->value(UnitCommandKey).toString());
    UnitFieldSb->setValue(settings->value(UnitFieldKey, 1).toInt());
    UnitMatchEd->setText(settings->value(UnitMatchKey).toString());
    // Off unless the operator turns it on.
    SoundCb->setChecked(settings->value(SoundKey, false).toBool());
    // The machine takes its options from the boxes, not from the settings directly, so the boxes
    // and the machine always agree after loading.
    machine_.setStartByItself(StartByItselfCb->isChecked());
    machine_.setUnitFromPrinter(UnitSourceCb->currentIndex() == 1);
}

// Writes all six options together, whichever one changed, because it is the slot for every
// option's signal.
void TStationForm::saveOptions() {
    const std::unique_ptr<QSettings> settings = toolkit::OpenSettings();
    settings->setValue(StartByItselfKey, StartByItselfCb->isChecked());
    settings->setValue(UnitFromPrinterKey, UnitSourceCb->currentIndex() == 1);
    settings->setValue(UnitCommandKey, UnitCommandEd->text());
    settings->setValue(UnitFieldKey, UnitFieldSb->value());
    settings->setValue(UnitMatchKey, UnitMatchEd->text());
    settings->setValue(SoundKey, SoundCb->isChecked());
}

// maybeStart comes last because an option change can make shouldStart true, for example turning
// start-by-itself on while the printer is Ready.
void TStationForm::optionsChanged() {
    machine_.setStartByItself(StartByItselfCb->isChecked());
    machine_.setUnitFromPrinter(UnitSourceCb->currentIndex() == 1);
    saveOptions();
    showState();
    maybeStart();
}

bool TStationForm::start() {
    QString error;
    // PrepareStation fills portName_ and error; when it fails, started_ stays false, no toolkit is
    // installed and the window is not shown.
    if (!form_->PrepareStation(&portName_, &error)) {
        toolkit::ShowError(error);
        return false;
    }
    started_ = true;
    updateCounts();
    // toolkit::tk() is the toolkit that is current now; the wrapper forwards to it and finish
    // reinstalls it.
    ActiveStationToolkit = new StationToolkit(toolkit::tk());
    toolkit::install(ActiveStationToolkit);
    form_->SetStationMode(true);
    show();
    UnitEd->setFocus();
    watch_->watch(portName_);
    // A printer already there is checked at once.
    if (PortWatch::Exists(portName_) && machine_.printerPresent()) {
        QTimer::singleShot(0, this, &TStationForm::checkPrinter);
    }
    showState();
    return true;
}

void TStationForm::finish() {
    if (!started_) {
        return;
    }
    started_ = false;
    // Watching and retrying stop first, and checkPrinter also returns once started_ is false, so
    // no late signal or timer checks a printer after the station has finished.
    watch_->stop();
    retry_->stop();
    form_->SetStationMode(false);
    if (ActiveStationToolkit) {
        // The inner toolkit is reinstalled before the wrapper is deleted, so the installed toolkit
        // never points to a deleted object.
        toolkit::install(&ActiveStationToolkit->inner());
        delete ActiveStationToolkit;
        ActiveStationToolkit = nullptr;
    }
}

void TStationForm::portAppeared() {
    // printerPresent is refused outside Waiting, so a port that reappears during a check, a run or
    // a shown verdict changes nothing.
    if (machine_.printerPresent()) {
        showState();
        checkPrinter();
    }
}

void TStationForm::portWentAway() {
    // A pending retry would otherwise try to check a port that is already gone.
    retry_->stop();
    if (machine_.phase() == StationMachine::Phase::Running) {
        // The early return leaves the machine in Running. run calls this method again after the
        // script ends if the port is gone by then.
        return;  // the run ends as a failure on its own
    }
    if (Connected) {
        // The port is closed so that the next printer on the same name is opened afresh.
        form_->ClosePortQuietly();
    }
    machine_.printerGone();
    showState();
}

void TStationForm::checkPrinter() {
    // Called from portAppeared, from start's posted call and from the retry timer; the guard drops
    // calls that arrive after finish or after the machine has left Checking.
    if (!started_ || machine_.phase() != StationMachine::Phase::Checking) {
        return;
    }
    QString why;
    bool ready = false;
    // An open port is reused; otherwise it is opened only while the port exists. When opening
    // fails, ready stays false and the retry path is taken.
    if (PortWatch::Exists(portName_) && (Connected || form_->OpenPortQuietly(portName_, &why))) {
        ExecFpCommand(74, QByteArray());
        // The printer counts as ready only when the exchange got an answer and did not fail.
        ready = ExchangeAnswered() && !ExchangeFailed();
    }
    if (!ready) {
        if (Connected) {
            form_->ClosePortQuietly();
        }
        machine_.printerChecked(false);
        // Still there: it may be starting up; ask again shortly.
        if (PortWatch::Exists(portName_) && machine_.printerPresent()) {
            retry_->start();
        }
        showState();
        return;
    }
    machine_.printerChecked(true);
    showState();
    maybeStart();
}

void TStationForm::unitReturn() {
    // The field is cleared after every Enter so the next scan starts empty; the machine keeps the
    // identity for the coming run.
    machine_.unitEntered(UnitEd->text());
    UnitEd->clear();
    showState();
    maybeStart();
}

void TStationForm::startClicked() {
    // The Start button counts as an Enter with nothing typed.
    machine_.enterPressed();
    maybeStart();
}

void TStationForm::cancelClicked() {
    // Cancel only raises the cancel request; the run then ends by itself and run records its
    // verdict. Outside a run the button is disabled.
    if (machine_.phase() == StationMachine::Phase::Running) {
        RequestScriptCancel();
    }
}

void TStationForm::maybeStart() {
    if (started_ && machine_.shouldStart()) {
        // From the event loop: the caller (a key press, the readiness check) returns first.
        QTimer::singleShot(0, this, [this] {
            // Checked again when the posted call actually runs, because the station may have
            // finished or the machine may have moved on between posting and running.
            if (started_ && machine_.shouldStart()) {
                run();
            }
        });
    }
}

// The spec is CMD[,DATA]: the number before the first comma is the command and the rest is
// converted by ToCp1251 and sent as data. For example, "45,ABC" sends 45 with ABC, and "45" sends
// 45 with no data; "x" fails toInt, and "20" fails the 32..255 range check.
QString TStationForm::readUnit(QString* why) {
    const QString spec = UnitCommandEd->text().trimmed();
    const qsizetype comma = spec.indexOf(QLatin1Char(','));
    bool ok = false;
    const int command = spec.left(comma < 0 ? spec.size() : comma).toInt(&ok);
    if (!ok || command < 32 || command > 255) {
        *why = QStringLiteral("no identity command set (CMD[,DATA])");
        return QString();
    }
    const QByteArray data = comma < 0 ? QByteArray() : ToCp1251(spec.mid(comma + 1));
    // Request and response are logged like the script's lines, so the identity read appears in the
    // results log.
    LogLine(RequestLogText(command, data), LogBlue);
    ExecFpCommand(command, data);
    LogLine(ResponseLogText(), ResponseLogColour());
    // CommandFails judges the exchange together with the printer's error flags; on failure the run
    // gets an empty identity and a reason.
    if (CommandFails(ExchangeFailed(), ErrorFlags)) {
        *why = QStringLiteral("the printer did not give its identity");
        return QString();
    }
    // The same reading of the answer as the runner's --unit-id-field and --unit-id-match.
    return runner::UnitIdFromAnswer(ResponseBytes(), UnitFieldSb->value(), UnitMatchEd->text(),
                                    why);
}

void TStationForm::run() {
    // A retry left pending would start a printer check in the middle of the run.
    retry_->stop();
    // Running is set and shown before the identity is read, so the banner already says RUNNING
    // while the printer is being asked.
    machine_.runStarted();
    showState();
    QString unit = machine_.unit();
    RunVerdict verdict;
    if (machine_.unitFromPrinter()) {
        QString why;
        unit = readUnit(&why);
        if (unit.isEmpty()) {
            // Nothing of the script is sent to a printer that cannot be named.
            verdict.ended = true;
            verdict.error = QStringLiteral("unit identity: ") + why;
            // A missing identity is recorded as a run that never started, with runner::ExitUnitId
            // as its exit code.
            form_->RecordRunNotStarted(verdict.error, runner::ExitUnitId);
        }
    }
    if (!verdict.ended) {
        UnitLb->setText(unit);
        // The identity is attached to the recorded run only for the length of RunStationScript and
        // is cleared straight after.
        form_->SetRecordUnit(unit);
        // Cancel, Escape, close and port loss can all arrive while the script runs, which is why
        // their handlers check for Running.
        verdict = form_->RunStationScript();
        form_->SetRecordUnit(QString());
    }
    machine_.runEnded(verdict);
    const StationRecord record =
        MakeStationRecord(toolkit::tk().wallClock(), unit, machine_.lastVerdict());
    addRecord(record);
    UnitLb->setText(unit);
    sound(record.passed);
    // A printer pulled during its run is gone already: wait for the next one.
    if (!PortWatch::Exists(portName_)) {
        // portWentAway returned early while the phase was Running, so it is called now that the
        // run has ended.
        portWentAway();
    }
    showState();
    // closeEvent only deferred a close asked for during the run; it is carried out now that the
    // phase is no longer Running.
    if (closeAfterRun_) {
        close();
    }
}

void TStationForm::updateCounts() {
    // The in-memory day's text is used unless runs are recorded and the database query succeeds;
    // any failure keeps this text.
    countsText_ = day_.countsText();
    RunRecording* recording = form_->openRecording();
    if (!recording) {
        return;
    }
    // Today as the records count days: in UTC.
    const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    QList<records::DaySummary> days;
    QString error;
    if (!records::ResultsSummary(recording->station().database(), form_->stationName(), today,
                                 &days, &error)) {
        return;
    }
    // days.value(0) gives a default-constructed summary when the list is empty. The yield comes as
    // a fraction and is turned into percent, for example 0.8 with 5 tested becomes 80.0%; -1 with
    // nothing tested makes DayCountsText leave the yield out.
    const records::DaySummary day = days.value(0);
    countsText_ = DayCountsText(day.tested, day.passed, day.failed,
                                day.tested > 0 ? 100.0 * day.firstPassYield : -1.0);
}

void TStationForm::loadRecordedRuns() {
    RunRecording* recording = form_->openRecording();
    if (!recording) {
        return;
    }
    const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    QList<records::StationRun> runs;
    QString error;
    // Asks for at most KeptRecords runs, the same cap as the list.
    if (!records::StationDayRuns(recording->station().database(), form_->stationName(), today,
                                 StationDay::KeptRecords, &runs, &error)) {
        return;
    }
    // Oldest first, each on top of the one before.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        StationRecord record;
        // Stored times are parsed as ISO with milliseconds and shown in local time, like live
        // records.
        record.time = QDateTime::fromString(it->ended, Qt::ISODateWithMs).toLocalTime();
        record.unit = it->unitId;
        // Exit status 0 is a pass, runner::ExitStopped a cancel, and any other status a failure.
        // These records go only to the list, not to day_.
        record.passed = it->exitStatus == 0;
        record.verdict = record.passed                           ? QStringLiteral("PASS")
                         : it->exitStatus == runner::ExitStopped ? QStringLiteral("CANCELLED")
                                                                 : QStringLiteral("FAIL");
        record.firstFailure = it->firstFailure;
        showRecord(record);
    }
}

void TStationForm::addRecord(const StationRecord& record) {
    // day_ is updated first, so countsText includes this run when there is no database to count
    // from.
    day_.add(record);
    updateCounts();
    showRecord(record);
}

void TStationForm::showRecord(const StationRecord& record) {
    auto* item = new QTreeWidgetItem(
        {record.time.toString(QStringLiteral("HH:mm:ss")), record.unit,
         QStringLiteral("%1 %2").arg(
             record.passed ? QStringLiteral("\u2714") : QStringLiteral("\u2718"), record.verdict),
         record.firstFailure});
    item->setForeground(2, record.passed ? QColor(0, 128, 0) : QColor(204, 0, 0));
    LastTw->insertTopLevelItem(0, item);
    // The oldest rows fall off the bottom once the list is over KeptRecords; the 201st record
    // removes the last row.
    while (LastTw->topLevelItemCount() > StationDay::KeptRecords) {
        delete LastTw->takeTopLevelItem(LastTw->topLevelItemCount() - 1);
    }
}

void TStationForm::sound(bool passed) {
    if (!SoundCb->isChecked()) {
        return;
    }
    // One beep for a pass, three for a failure.
    QApplication::beep();
    if (!passed) {
        // The later beeps are bound to the window as the timer's context, so they are dropped if
        // the window is destroyed first.
        QTimer::singleShot(250, this, [] { QApplication::beep(); });
        QTimer::singleShot(500, this, [] { QApplication::beep(); });
    }
}

void TStationForm::showState() {
    const QString word = machine_.bannerWord();
    const QString prompt = machine_.prompt();
    QString spoken = prompt;
    // Once any run has ended, the last verdict's detail leads the spoken text, except while a new
    // run is under way.
    if (machine_.lastVerdict().ended && machine_.phase() != StationMachine::Phase::Running) {
        spoken = VerdictDetail(machine_.lastVerdict()) + QStringLiteral(". ") + prompt;
    }
    Banner->showLook(BannerLook(machine_), word, BannerSymbol(machine_), spoken);
    PromptLb->setText(prompt);
    // Through Running and Done the unit label keeps the identity of the run in hand; in the other
    // phases it follows the machine, and only when an identity is set.
    if (machine_.phase() != StationMachine::Phase::Done &&
        machine_.phase() != StationMachine::Phase::Running && !machine_.unit().isEmpty()) {
        UnitLb->setText(machine_.unit());
    }
    CountsLb->setText(countsText_);
    const bool running = machine_.phase() == StationMachine::Phase::Running;
    CancelBt->setEnabled(running);
    StartBt->setEnabled(machine_.phase() == StationMachine::Phase::Ready);
    CloseBt->setEnabled(!running);
    // All five options are enabled together while idle; the three identity-reading controls are
    // then narrowed to the read-from-printer source, so these steps must stay in this order.
    for (QWidget* option :
         {static_cast<QWidget*>(UnitSourceCb), static_cast<QWidget*>(UnitCommandEd),
          static_cast<QWidget*>(UnitFieldSb), static_cast<QWidget*>(UnitMatchEd),
          static_cast<QWidget*>(StartByItselfCb)}) {
        option->setEnabled(!running);
    }
    UnitCommandEd->setEnabled(!running && machine_.unitFromPrinter());
    UnitFieldSb->setEnabled(!running && machine_.unitFromPrinter());
    UnitMatchEd->setEnabled(!running && machine_.unitFromPrinter());
}

void TStationForm::reject() {
    // Escape: cancels a run; otherwise leaves the station as Close does.
    if (machine_.phase() == StationMachine::Phase::Running) {
        cancelClicked();
        return;
    }
    // finish runs before the dialog closes, so the main window leaves station mode and gets its
    // toolkit back.
    finish();
    QDialog::reject();
}

void TStationForm::closeEvent(QCloseEvent* event) {
    if (machine_.phase() == StationMachine::Phase::Running) {
        // The run stops first; the station closes once it has.
        closeAfterRun_ = true;
        // Ignored so the window stays open until run finds closeAfterRun_ set.
        RequestScriptCancel();
        event->ignore();
        return;
    }
    finish();
    QDialog::closeEvent(event);
}
