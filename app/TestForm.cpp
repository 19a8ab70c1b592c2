/*
 * The main window: port and speed selection with a connect button and indicator, tabs for the
 * script, the results log and a hidden limits view, two status strips, and menus that open the
 * tool windows. showConnected keeps the Connected flag, the button text, the indicator and the
 * status bar in step, while UpdateMenus derives every enabled state from Connected, ScriptRunning
 * and ScriptLoaded through ComputeMenuState. The port's lost handler goes to portLost, which asks
 * a running script to cancel and shows a box only outside station mode. Settings are loaded on the
 * first show and saved on close, once unsaved script changes have been confirmed.
 */
#include "app/TestForm.h"

#include "app/About.h"
#include "app/CommandFrm.h"
#include "app/CommandLogic.h"
#include "app/LineForwarder.h"
#include "app/MenuRules.h"
#include "app/ResultsLogView.h"
#include "app/RunRecording.h"
#include "app/VerdictPanel.h"
#include "journal/Journal.h"
#include "link/ExchangeCancel.h"
#include "link/SerialPort.h"
#include "readers/DumpForms.h"
#include "readers/ReadKlenBin.h"
#include "script/KeptScript.h"
#include "state/AppState.h"
#include "state/MainWindowHooks.h"
#include "state/Windows.h"
#include "toolkit/EscapeCancel.h"
#include "toolkit/Fonts.h"
#include "toolkit/Settings.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WindowGuard.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Read in FormShow and written on every toggle of Show Times.
const QString ShowTimesKey = QStringLiteral("View/ShowTimes");
}

// DisconnectedFill is the indicator's fill while disconnected and its outline in both states;
// ConnectedFill is the fill while connected.
const QColor TTestForm::DisconnectedFill(0, 128, 0);
const QColor TTestForm::ConnectedFill(0, 255, 0);

QString PortComboBox::displayedText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Elides to the width of the edit field as the current style computes it, so the text fits
    // whatever room the style's arrow and frame take.
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width());
}

void PortComboBox::paintEvent(QPaintEvent*) {
    // QComboBox's own painting, with the text elided in the middle instead of cut at its end.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The frame and arrow are drawn from the unchanged option first, then the label with the
    // elided text.
    option.currentText = displayedText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PortComboBox::showPopup() {
    // Emitted before the popup opens, so PortNumDropDown refills the list and the popup shows the
    // fresh one.
    emit dropDown();
    QComboBox::showPopup();
}

IndicatorShape::IndicatorShape(QWidget* parent)
    : QWidget(parent), fill_(TTestForm::DisconnectedFill) {
    // Sized once to its own size hint, so layouts never stretch the circle.
    setFixedSize(sizeHint());
}

void IndicatorShape::setFill(const QColor& colour) {
    fill_ = colour;
    update();
}

void IndicatorShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TTestForm::DisconnectedFill, 1));
    painter.setBrush(fill_);
    // Inset so the antialiased outline stays inside the widget's rectangle.
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

TTestForm::TTestForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("REZ VARIVU test QT-410        "));
    setFont(toolkit::ArialFont(15));
    // buildControls runs first: buildMenus and the connections below use widgets that it creates.
    buildControls();
    buildMenus();
    connectScriptHandlers();
    buildVerdict();
    buildPortReturn();
    buildStation();
    buildRecords();
    // A close during a run stops the run as Cancel does; the window closes once it has.
    runGuard_ = new WindowGuard(this, [this] { CancelBtClick(); });
    BindEscapeToCancel(this, CancelBt);

    ProtSyncM->setVisible(false);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        // The initial size derives from the primary screen's size and the window is centred on it;
        // without a screen the default size is kept.
        resize(InitialWindowSize(area.size()));
        move(area.center() - rect().center());
    }

    // The port can be lost while idle or in the middle of a run; portLost handles both.
    Port().setLostHandler([this](const QString& reason) { portLost(reason); });

    // Tool windows reach the Connect button and the time panel only through these.
    InstallMainWindowHooks(this,
                           {[this](bool busy) { ConnectBt->setEnabled(!busy); },
                            [this](const QByteArray& elapsedText) {
                                TimerPn->setText(QString::fromLatin1(PanelCaption(elapsedText)));
                            }});
}

TTestForm::~TTestForm() {
    // The hooks capture this window, so they are removed before it is destroyed.
    UninstallMainWindowHooks(this);
}

void TTestForm::buildControls() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* serialFrame = new QFrame(central);
    serialFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    serialFrame->setFixedHeight(32);
    SerialPn = serialFrame;
    auto* serial = new QHBoxLayout(SerialPn);
    serial->setContentsMargins(8, 2, 8, 2);
    serial->setSpacing(8);
    auto* portLabel = new QLabel(QStringLiteral("&Port:"), SerialPn);
    serial->addWidget(portLabel);
    PortNum = new PortComboBox(SerialPn);
    portLabel->setBuddy(PortNum);
    // A fixed width: a long device name is elided in the list rather than widening the
    // window; the whole name is in the tool tip.
    PortNum->setFixedWidth(std::max(170, PortNum->fontMetrics().averageCharWidth() * 22));
    PortNum->view()->setTextElideMode(Qt::ElideMiddle);
    connect(PortNum, &QComboBox::currentTextChanged, PortNum, &QWidget::setToolTip);
    // These eight entries are shown until FillPortList clears and refills the box on the first
    // show.
    for (int k = 1; k <= 8; ++k) {
        PortNum->addItem(QStringLiteral("Com%1").arg(k));
    }
    serial->addWidget(PortNum);
    SpeedBox = new QComboBox(SerialPn);
    SpeedBox->setAccessibleName(QStringLiteral("Speed"));
    SpeedBox->addItems(SpeedItems);
    SpeedBox->setCurrentIndex(DefaultSpeedIndex);
    serial->addWidget(SpeedBox);
    ConnectBt = new QPushButton(QStringLiteral("C&onnect"), SerialPn);
    ConnectBt->setMinimumWidth(90);
    serial->addWidget(ConnectBt);
    Shape1 = new IndicatorShape(SerialPn);
    serial->addWidget(Shape1);
    ExecuteBt = new QPushButton(QStringLiteral("&Execute Script"), SerialPn);
    serial->addWidget(ExecuteBt);
    CancelBt = new QPushButton(QStringLiteral("Ca&ncel"), SerialPn);
    CancelBt->setEnabled(false);
    serial->addWidget(CancelBt);
    ClearBt = new QPushButton(QStringLiteral("C&lear"), SerialPn);
    serial->addWidget(ClearBt);
    serial->addStretch(1);
    layout->addWidget(SerialPn);

    MemoPages = new QTabWidget(central);
    ScriptPg = new QWidget;
    auto* scriptLayout = new QVBoxLayout(ScriptPg);
    scriptLayout->setContentsMargins(0, 0, 0, 0);
    ScrMemo = new ScriptMemo(ScriptPg);
    ScrMemo->setAccessibleName(QStringLiteral("Current script"));
    ScrMemo->setFont(toolkit::CourierFont(19, true));
    ScrMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ScrMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scriptLayout->addWidget(ScrMemo);
    MemoPages->addTab(ScriptPg, QStringLiteral("Current script"));
    ResultPg = new QWidget;
    auto* resultLayout = new QVBoxLayout(ResultPg);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    FPData = new ResultsLogView(ResultPg);
    FPData->setAccessibleName(QStringLiteral("Script execution results"));
    FPData->setFont(toolkit::CourierFont(19, true));
    FPData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resultLayout->addWidget(FPData);
    InstallLogSink(FPData);
    MemoPages->addTab(ResultPg, QStringLiteral("Script execution results"));
    LimitsPg = new QWidget(MemoPages);
    auto* limitsLayout = new QVBoxLayout(LimitsPg);
    limitsLayout->setContentsMargins(0, 0, 0, 0);
    LimitsMemo = new QPlainTextEdit(LimitsPg);
    LimitsMemo->setObjectName(QStringLiteral("LimitsMemo"));
    LimitsMemo->setAccessibleName(QStringLiteral("Limits of the script"));
    LimitsMemo->setReadOnly(true);
    LimitsMemo->setFont(toolkit::CourierFont(19, true));
    LimitsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    limitsLayout->addWidget(LimitsMemo);
    MemoPages->addTab(LimitsPg, QStringLiteral("Limits"));
    // The limits tab exists from the start but is hidden; ClearBtClick leaves it alone.
    MemoPages->setTabVisible(MemoPages->indexOf(LimitsPg), false);
    MemoPages->setCurrentIndex(0);
    layout->addWidget(MemoPages, 1);

    auto* statusLine = new QWidget(central);
    statusLine->setFixedHeight(26);
    statusLine->setFont(toolkit::ArialFont(16, true));
    auto* statusLayout = new QHBoxLayout(statusLine);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(0);
    StatusPn = new QLabel(statusLine);
    StatusPn->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusLayout->addWidget(StatusPn, 1);
    TimerPn = new QLabel(statusLine);
    TimerPn->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TimerPn->setFixedWidth(186);
    statusLayout->addWidget(TimerPn);
    layout->addWidget(statusLine);

    setCentralWidget(central);

    ScriptFileLb = new QLabel(this);
    ScriptFileLb->setTextFormat(Qt::PlainText);
    PortLb = new QLabel(this);
    PortLb->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(ScriptFileLb, 1);
    statusBar()->addPermanentWidget(PortLb);
    statusBar()->setSizeGripEnabled(true);

    ScriptTmr = new QTimer(this);
    ScriptTmr->setInterval(100);

    connect(ConnectBt, &QPushButton::clicked, this, &TTestForm::ConnectBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &TTestForm::CancelBtClick);
    connect(ClearBt, &QPushButton::clicked, this, &TTestForm::ClearBtClick);
    // Every drop-down refreshes the port list before the popup shows.
    connect(PortNum, &PortComboBox::dropDown, this, &TTestForm::PortNumDropDown);
}

void TTestForm::buildMenus() {
    QMenuBar* bar = menuBar();
    TestM = bar->addMenu(QStringLiteral("&Commands"));
    CommandM =
        TestM->addAction(QStringLiteral("&Execute Command"), this, &TTestForm::CommandMClick);
    ReadFirmwareM =
        TestM->addAction(QStringLiteral("Read &Firmware"), this, &TTestForm::ReadFirmwareMClick);
    ReadFMemM =
        TestM->addAction(QStringLiteral("Read Fiscal &Memory"), this, &TTestForm::ReadFMemMClick);
    JournalM =
        TestM->addAction(QStringLiteral("&Journal Support"), this, &TTestForm::JournalMClick);
    ReadKlenBinM = TestM->addAction(QStringLiteral("&Binary Read Journal"), this,
                                    &TTestForm::ReadKlenBinMClick);

    ModeM = bar->addMenu(QStringLiteral("&Scripts"));
    LoadScriptM = ModeM->addAction(QStringLiteral("&Load Script from File"));
    LoadScriptM->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveM = ModeM->addAction(QStringLiteral("&Save Script to File"));
    SaveM->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveM->setEnabled(false);
    RepeatM = ModeM->addAction(QStringLiteral("E&xecute Script"));
    RepeatM->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    CheckScriptM = ModeM->addAction(QStringLiteral("Chec&k Script"));
    ModeM->addSeparator();
    SaveLogM = ModeM->addAction(QStringLiteral("Save L&og..."), this, &TTestForm::SaveLogMClick);

    ViewM = bar->addMenu(QStringLiteral("&View"));
    ShowTimesM = ViewM->addAction(QStringLiteral("Show &Times"));
    ShowTimesM->setCheckable(true);
    connect(ShowTimesM, &QAction::toggled, this, &TTestForm::ShowTimesMClick);

    HelpM = bar->addAction(QStringLiteral("&Help"));
    HelpM->setShortcut(QKeySequence(Qt::Key_F1));
    ProtSyncM =
        bar->addAction(QStringLiteral("Synchronize Protocol"), this, &TTestForm::ProtSyncMClick);
    ProtSyncM->setEnabled(false);
    AboutM = bar->addAction(QStringLiteral("&About"), this, &TTestForm::AboutMClick);

    // Quitting goes through the close, as the close box does: a run is stopped first and
    // unsaved script changes are asked about.
    QuitM = new QAction(QStringLiteral("&Quit"), this);
    QuitM->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A window shortcut: Ctrl+Q acts only while this window is active, not from a separate tool
    // window.
    QuitM->setShortcutContext(Qt::WindowShortcut);
    connect(QuitM, &QAction::triggered, this, &QWidget::close);
    // Added to the window rather than to a menu, so the shortcut works with no Quit item in the
    // menus.
    addAction(QuitM);
}

void TTestForm::UpdateMenus() {
    // Every enabled state comes from these three flags, so this must be called after any of them
    // changes.
    const MenuState s = ComputeMenuState(Connected, ScriptRunning, ScriptLoaded);
    TestM->setEnabled(s.TestM);
    // Both the menu and its title action are set, so the menu bar entry itself greys out.
    TestM->menuAction()->setEnabled(s.TestM);
    CommandM->setEnabled(s.CommandM);
    ReadFirmwareM->setEnabled(s.ReadFirmwareM);
    ReadFMemM->setEnabled(s.ReadFMemM);
    JournalM->setEnabled(s.JournalM);
    ReadKlenBinM->setEnabled(s.ReadKlenBinM);
    LoadScriptM->setEnabled(s.LoadScriptM);
    RepeatM->setEnabled(s.RepeatM);
    CheckScriptM->setEnabled(s.CheckScriptM);
    ExecuteBt->setEnabled(s.ExecuteBt);
    HelpM->setEnabled(s.HelpM);
    SaveLogM->setEnabled(s.SaveLogM);
    ClearBt->setEnabled(s.ClearBt);
    ConnectBt->setEnabled(s.ConnectBt);
}

void TTestForm::FormShow() {
    std::unique_ptr<QSettings> settings = OpenSettingsStore();
    // LoadSettings gets the current speed index as its default; settings are loaded before
    // FillPortList, which selects the entry at PortIndex.
    SpeedBox->setCurrentIndex(LoadSettings(*settings, SpeedBox->currentIndex()));
    FillPortList();
    FPData->clear();
    ShowTimesM->setChecked(settings->value(ShowTimesKey, false).toBool());
    updateStatusBar();
    UpdateMenus();
}

void TTestForm::ShowTimesMClick(bool show) {
    // Restoring the setting in FormShow toggles the item, which writes the same value straight
    // back.
    FPData->setShowTimes(show);
    toolkit::OpenSettings()->setValue(ShowTimesKey, show);
}

void TTestForm::updateStatusBar() {
    ScriptFileLb->setText(ScriptFileStatus(scriptPath_, ScrMemo->document()->isModified()));
    ScriptFileLb->setToolTip(scriptPath_);
    const QString port = PortStatus(Connected, PortNum->currentText(), SpeedBox->currentText());
    // The port text is capped at 420 pixels, elided in the middle, with the full text kept in the
    // tool tip.
    PortLb->setText(PortLb->fontMetrics().elidedText(port, Qt::ElideMiddle, 420));
    PortLb->setToolTip(port);
}

void TTestForm::FormClose() {
    std::unique_ptr<QSettings> settings = OpenSettingsStore();
    // Only the indices of the port and the speed are stored.
    SaveSettings(*settings, PortNum->currentIndex(), SpeedBox->currentIndex());
}

void TTestForm::FillPortList() {
    // The device selected now stays selected wherever the fresh list puts it.
    const QString selected = PortNum->currentData().toString();
    EnumSerialPorts();
    PortNum->clear();
    for (int i = 0; i < PortNames.size(); ++i) {
        PortNum->addItem(PortListText(i), SavedPortName(i));
    }
    // When the kept device is not in the fresh list, PortIndex keeps its old value. An index past
    // the end selects nothing: with 3 ports and PortIndex 5 the box shows -1.
    const int kept = FindPort(selected);
    if (kept >= 0) {
        PortIndex = kept;
    }
    PortNum->setCurrentIndex(PortIndex < PortNames.size() ? PortIndex : -1);
}

void TTestForm::showConnected(bool connected) {
    Connected = connected;
    ConnectBt->setText(connected ? QStringLiteral("Disc&onnect") : QStringLiteral("C&onnect"));
    Shape1->setFill(connected ? ConnectedFill : DisconnectedFill);
    updateStatusBar();
}

void TTestForm::ConnectBtClick() {
    // A failed OpenPort leaves the button, the indicator and the flag as they were; only the menus
    // are recomputed.
    if (Connected) {
        ClosePort();
        showConnected(false);
        portConnected(false);
    } else if (OpenPort(PortNum->currentIndex(), SpeedBox->currentText())) {
        showConnected(true);
        portConnected(true);
    }
    UpdateMenus();
}

void TTestForm::portLost(const QString& reason) {
    if (Connected) {
        showConnected(false);
        UpdateMenus();
    }
    QString text = QStringLiteral("The serial port is gone (%1). Disconnected.").arg(reason);
    // Every loss is counted, whether or not the station is running.
    tally_.portLost();
    if (stationMode_) {
        // The station shows it and waits for the next printer: nobody is to be asked.
        if (ScriptRunning) {
            CancelRequested = true;
        }
        return;
    }
    portLostWatch();
    if (ScriptRunning) {
        // Without a port every further command would only fail: stop the run as Cancel does.
        CancelRequested = true;
        text += QStringLiteral(" The script is stopped.");
    }
    toolkit::ShowError(text);
}

void TTestForm::CancelBtClick() {
    RequestScriptCancel();
}

void TTestForm::ClearBtClick() {
    // Tab 1 is the results: clearing it also drops the verdict panel's first failure.
    if (MemoPages->currentIndex() == 1) {
        FPData->clear();
        VerdictPn->firstFailureGone();
    } else if (MemoPages->currentWidget() == LimitsPg) {
        // The limits are the file's: they go with the script, never on their own.
        return;
    } else if (ConfirmDropScript()) {
        ScrMemo->clear();
        // An empty editor belongs to no file and holds nothing to save.
        scriptPath_.clear();
        ScrMemo->document()->setModified(false);
        // The strip with the script's file and description says so too, as the status bar.
        StatusPn->setText(ScriptFileStatus(scriptPath_, false));
        updateStatusBar();
        showLimits();
    }
}

void TTestForm::PortNumDropDown() {
    FillPortList();
}

void TTestForm::CommandMClick() {
    // The port-bound tool windows refuse without an open port; a tool window that does not exist
    // is skipped without a message.
    if (!Connected) {
        toolkit::ShowError(QStringLiteral("Serial port not open"));
        return;
    }
    if (CommandFrm) {
        CommandFrm->exec();
    }
}

void TTestForm::ReadFirmwareMClick() {
    if (!Connected) {
        toolkit::ShowError(QStringLiteral("Serial port not open"));
        return;
    }
    if (CodeForm) {
        CodeForm->exec();
    }
}

void TTestForm::ReadFMemMClick() {
    if (MemForm) {
        MemForm->exec();
    }
}

void TTestForm::JournalMClick() {
    if (JournalForm) {
        JournalForm->exec();
    }
}

void TTestForm::ReadKlenBinMClick() {
    if (ReadKlenFrm) {
        ReadKlenFrm->exec();
    }
}

void TTestForm::ProtSyncMClick() {}

void TTestForm::AboutMClick() {
    if (aboutBox_) {
        aboutBox_->raise();
        aboutBox_->activateWindow();
        return;
    }
    // Opened without a nested event loop, so that a script run, a dump or a journal read
    // goes on while the box is shown.
    aboutBox_ =
        new QMessageBox(QMessageBox::NoIcon, AboutTitle(), AboutText(), QMessageBox::Ok, this);
    aboutBox_->setAttribute(Qt::WA_DeleteOnClose);
    aboutBox_->open();
}

void TTestForm::showEvent(QShowEvent* event) {
    // FormShow runs only on the first show; the minimum size is applied again on every show.
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    applyMinimumSize();
}

void TTestForm::closeEvent(QCloseEvent* event) {
    // Reached once no run holds the close (WindowGuard), so increments a run wrote back
    // are among the changes asked about.
    if (!ConfirmDropScript()) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TTestForm::applyMinimumSize() {
    // The Clear button's right edge in window coordinates fixes the narrowest width.
    centralWidget()->layout()->activate();
    const QPoint clearTopLeft = ClearBt->mapTo(this, QPoint(0, 0));
    setMinimumSize(MinimumWindowSize(clearTopLeft.x() + ClearBt->width()));
}
