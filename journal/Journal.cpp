// The journal window: its controls, the frame every operation runs in (buttons, status
// line, Cancel and close), the digest of selected lines, and opening the audit.

#include "journal/Journal.h"

#include "journal/JournalAuditForm.h"
#include "journal/JournalLogic.h"
#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "state/AppState.h"
#include "state/MainWindowHooks.h"
#include "state/Windows.h"
#include "toolkit/Cp1251.h"
#include "toolkit/EscapeCancel.h"
#include "toolkit/Fonts.h"
#include "toolkit/Toolkit.h"
#include "toolkit/ViewBytes.h"
#include "toolkit/WindowGuard.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <optional>

using toolkit::tk;

namespace {

// The designed client size, used both as the opening size and as the minimum, so the window can
// grow but never shrinks below it.
constexpr int ClientWidth = 719;
constexpr int ClientHeight = 459;

// The cancel check of the operation under way.
std::optional<ExchangeCancelScope> OperationCancel;

// Creates a button owned by `parent`, so Qt deletes it with the panel. The object name lets the
// button be found by name.
QPushButton* MakeButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QFrame* MakePanel(const QString& name, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    return panel;
}

}  // namespace

// A file-dialog filter with two entries: text files (*.txt) first, then all files.
const QString TJournalForm::JournalFileFilter =
    QStringLiteral("Текстови файлове (*.txt);;Всички файлове (*.*)");

JournalView::JournalView(QWidget* parent) : ByteLineView(parent) {}

// The base class handles the release first, so the selection is final before mouseUp reaches
// JnlDataMouseUp, which widens it to whole lines.
void JournalView::mouseReleaseEvent(QMouseEvent* event) {
    ByteLineView::mouseReleaseEvent(event);
    emit mouseUp();
}

// The guard's callback does what Cancel does: it sets JournalCancelRequested and wakes the
// exchange, so a waiting exchange returns and sees the flag.
TJournalForm::TJournalForm(QWidget* parent)
    : QDialog(parent), guard_(new WindowGuard(this, [this] {
          JournalCancelRequested = true;
          WakeExchange();
      })) {
    setWindowTitle(QStringLiteral("Read, Print and Check Journal"));
    setFont(toolkit::ArialFont(15));
    // Opens at its designed size and can be enlarged; the text view takes the growth.
    resize(ClientWidth, ClientHeight);
    setMinimumSize(ClientWidth, ClientHeight);
    setSizeGripEnabled(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // This must come before the connects below, because buildControls creates every widget they
    // use.
    buildControls();

    connect(ReadBt, &QPushButton::clicked, this, &TJournalForm::ReadBtClick);
    connect(CheckBt, &QPushButton::clicked, this, &TJournalForm::CheckBtClick);
    connect(PrintBt, &QPushButton::clicked, this, &TJournalForm::PrintBtClick);
    connect(InfoBt, &QPushButton::clicked, this, &TJournalForm::InfoBtClick);
    connect(LoadBt, &QPushButton::clicked, this, &TJournalForm::LoadBtClick);
    connect(ShaBt, &QPushButton::clicked, this, &TJournalForm::ShaBtClick);
    connect(SaveBt, &QPushButton::clicked, this, &TJournalForm::SaveBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &TJournalForm::CancelBtClick);
    connect(ClearBt, &QPushButton::clicked, this, &TJournalForm::ClearBtClick);
    connect(JnlData, &JournalView::mouseUp, this, &TJournalForm::JnlDataMouseUp);
    connect(AuditBt, &QPushButton::clicked, this, &TJournalForm::AuditBtClick);
    BindEscapeToCancel(this, CancelBt);
}

TJournalForm::~TJournalForm() = default;

void TJournalForm::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    BtPanel = MakePanel(QStringLiteral("BtPanel"), this);
    BtPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    BtPanel->setLineWidth(2);
    auto* buttons = new QGridLayout(BtPanel);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->setHorizontalSpacing(8);
    buttons->setVerticalSpacing(6);
    ReadBt = MakeButton(QStringLiteral("&Read"), QStringLiteral("ReadBt"), BtPanel);
    CheckBt = MakeButton(QStringLiteral("&Check"), QStringLiteral("CheckBt"), BtPanel);
    PrintBt = MakeButton(QStringLiteral("&Print"), QStringLiteral("PrintBt"), BtPanel);
    SmallFont = new QCheckBox(QStringLiteral("S&mall"), BtPanel);
    SmallFont->setObjectName(QStringLiteral("SmallFont"));
    // The small font starts checked.
    SmallFont->setChecked(true);
    InfoBt = MakeButton(QStringLiteral("&Info"), QStringLiteral("InfoBt"), BtPanel);
    // Enter in the dialog presses Info.
    InfoBt->setDefault(true);
    LoadBt = MakeButton(QStringLiteral("&Load from File"), QStringLiteral("LoadBt"), BtPanel);
    Label1 = new QLabel(QStringLiteral("Справка:"), BtPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    InputBox = new QLineEdit(BtPanel);
    InputBox->setObjectName(QStringLiteral("InputBox"));
    Label1->setBuddy(InputBox);
    ShaBt = MakeButton(QStringLiteral("S&HA-1"), QStringLiteral("ShaBt"), BtPanel);
    SaveBt = MakeButton(QStringLiteral("&Save to File"), QStringLiteral("SaveBt"), BtPanel);
    AuditBt = MakeButton(QStringLiteral("&Audit..."), QStringLiteral("AuditBt"), BtPanel);

    buttons->addWidget(ReadBt, 0, 0);
    buttons->addWidget(CheckBt, 0, 1);
    buttons->addWidget(PrintBt, 0, 2);
    buttons->addWidget(SmallFont, 0, 3);
    buttons->addWidget(InfoBt, 0, 4);
    buttons->addWidget(LoadBt, 0, 5);
    buttons->addWidget(Label1, 1, 0, Qt::AlignRight);
    buttons->addWidget(InputBox, 1, 1, 1, 3);
    buttons->addWidget(ShaBt, 1, 4);
    buttons->addWidget(SaveBt, 1, 5);
    // Audit takes column 6 of the first row. The second row leaves that column empty.
    buttons->addWidget(AuditBt, 0, 6);
    layout->addWidget(BtPanel);

    JnlData = new JournalView(this);
    JnlData->setObjectName(QStringLiteral("JnlData"));
    JnlData->setAccessibleName(QStringLiteral("Journal text"));
    JnlData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    JnlData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    JnlData->setFont(toolkit::CourierFont(16, true));
    // The selection stays visible when the view loses focus.
    QPalette palette = JnlData->palette();
    // Copies the Active highlight colours into the Inactive group, so the selection looks the same
    // with or without focus.
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    }
    JnlData->setPalette(palette);
    // Stretch 1 gives the view all the height the dialog gains when enlarged. The button panel and
    // the bottom panel keep their own heights.
    layout->addWidget(JnlData, 1);

    Panel1 = MakePanel(QStringLiteral("Panel1"), this);
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    Panel2 = MakePanel(QStringLiteral("Panel2"), Panel1);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* left = new QHBoxLayout(Panel2);
    left->setContentsMargins(4, 4, 4, 4);
    CancelBt = MakeButton(QStringLiteral("Ca&ncel"), QStringLiteral("CancelBt"), Panel2);
    left->addWidget(CancelBt);
    StatusPn = new QLabel(Panel1);
    StatusPn->setObjectName(QStringLiteral("StatusPn"));
    StatusPn->setAccessibleName(QStringLiteral("Journal status"));
    StatusPn->setAlignment(Qt::AlignCenter);
    // A changing text must not resize the panels around it.
    StatusPn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A digest shown here can be selected and copied.
    StatusPn->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The context menu lists the label's own actions, which here is only Copy.
    StatusPn->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), StatusPn);
    copy->setObjectName(QStringLiteral("CopyStatusM"));
    connect(copy, &QAction::triggered, StatusPn, [this] {
        // A digest shown whole is copied as its 40 digits alone, ready to paste where a
        // digest is compared; a part the operator selected is copied as it is.
        const QString selected = StatusPn->selectedText();
        const QString text = StatusPn->text();
        const QString digestPrefix = QStringLiteral("SHA-1: ");
        // With no selection, a status of "SHA-1: " plus 40 hex digits copies just the digits, from
        // position 7 on. Any other text is copied whole. Example: "SHA-1: 3f…" with nothing
        // selected puts "3f…" on the clipboard.
        QGuiApplication::clipboard()->setText(!selected.isEmpty() ? selected
                                              : text.startsWith(digestPrefix)
                                                  ? text.mid(digestPrefix.size())
                                                  : text);
    });
    StatusPn->addAction(copy);
    Panel3 = MakePanel(QStringLiteral("Panel3"), Panel1);
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* right = new QHBoxLayout(Panel3);
    right->setContentsMargins(4, 4, 4, 4);
    ClearBt = MakeButton(QStringLiteral("Cl&ear"), QStringLiteral("ClearBt"), Panel3);
    right->addWidget(ClearBt);
    bottom->addWidget(Panel2);
    bottom->addWidget(StatusPn, 1);
    bottom->addWidget(Panel3);
    layout->addWidget(Panel1);
}

// Only a show called from code recentres the window on its screen's available area and resets the
// buttons. Spontaneous shows from the window system leave its place and state alone.
void TJournalForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (const QScreen* desktop = screen()) {
            move(desktop->availableGeometry().center() - rect().center());
        }
        FormShow();
    }
    QDialog::showEvent(event);
}

// At show no operation is under way, so the buttons follow the idle rules and Cancel stays off.
void TJournalForm::FormShow() {
    UpdateJournalButtons(true);
    CancelBt->setEnabled(false);
}

// With `idle` false every button here is disabled; Cancel is left as it is. When idle, the printer
// buttons need Connected, and Save and SHA-1 need at least one line. Example: idle, not connected,
// 5 lines shown gives Read, Check, Print and Info off; Save, SHA-1, Load, Clear and Audit on.
void TJournalForm::UpdateJournalButtons(bool idle) {
    const bool hasLines = idle && JnlData->lineCount() > 0;
    ReadBt->setEnabled(idle && Connected);
    CheckBt->setEnabled(idle && Connected);
    PrintBt->setEnabled(idle && Connected);
    InfoBt->setEnabled(idle && Connected);
    SaveBt->setEnabled(hasLines);
    ShaBt->setEnabled(hasLines);
    LoadBt->setEnabled(idle);
    ClearBt->setEnabled(idle);
    AuditBt->setEnabled(idle);
}

// Status texts arrive as CP1251 bytes and are decoded for the label.
void TJournalForm::setStatus(const QByteArray& text) {
    StatusPn->setText(FromCp1251(text));
}

void TJournalForm::showReadCount(std::uint32_t documents, std::int64_t lines) {
    setStatus(ReadCountText(documents, lines));
}

// Clears the label only when it shows a digest. A read count or another message stays.
void TJournalForm::clearDigest() {
    if (StatusPn->text().startsWith(QLatin1String("SHA-1"))) {
        StatusPn->clear();
    }
}

void TJournalForm::showRequestFailure() {
    toolkit::ShowError(QString::fromLatin1(RequestFailureMessage(ErrorFlags)));
}

// Returns true once it has shown an error, and the caller then drops the request. Text that cannot
// be encoded is checked before length, so only one message appears.
bool TJournalForm::refuseRequest(const QString& text, const JournalRequest& request) {
    const QString unencodable = UnencodableRequestMessage(text);
    if (!unencodable.isEmpty()) {
        toolkit::ShowError(unencodable);
        return true;
    }
    if (request.tooLong) {
        toolkit::ShowError(QString::fromLatin1(RequestTooLongMessage(request)));
        return true;
    }
    return false;
}

// The cancel flag is reset before the cancel scope is made, so an earlier Cancel cannot stop the
// new operation. The enabled state of all ten buttons, Cancel included, is saved before they are
// disabled, so restoreButtons can put back exactly what was there. Cancel is then enabled only for
// a cancellable operation.
void TJournalForm::beginOperation(bool cancellable) {
    guard_->begin();
    SetMainWindowBusy(true);
    JournalCancelRequested = false;
    // Cancel and a close reach the exchange under way, a printer's wait included.
    OperationCancel.emplace([this] { return stopRequested(); });
    savedButtons_.clear();
    for (QPushButton* button :
         {ReadBt, CheckBt, PrintBt, InfoBt, LoadBt, ShaBt, SaveBt, ClearBt, AuditBt, CancelBt}) {
        savedButtons_.append({button, button->isEnabled()});
        button->setEnabled(false);
    }
    CancelBt->setEnabled(cancellable);
}

// Replays the states saved by the last beginOperation. If beginOperation has not run, the list is
// empty and nothing changes.
void TJournalForm::restoreButtons() {
    for (const auto& [button, enabled] : savedButtons_) {
        button->setEnabled(enabled);
    }
}

// An operation stops on Cancel or Escape (the flag) or on a close the guard is holding.
bool TJournalForm::stopRequested() const {
    return JournalCancelRequested || guard_->closePending();
}

// Undoes beginOperation: the clock stops, pending lines are flushed to the view, the main window
// leaves its busy state, the cancel scope is dropped and the guard ends. Buttons are not restored
// here; the caller sets them, as ShaBtClick does.
void TJournalForm::endOperation() {
    clock_.stop();
    JnlData->flush();
    // A Yes to a retry question here asks for nothing later: only a script run acts on
    // it, and a pending one would resend that run's first command.
    RetryRequested = false;
    SetMainWindowBusy(false);
    OperationCancel.reset();
    guard_->end();
}

// The dialog closes only when the guard does not hold the close.
void TJournalForm::reject() {
    if (!guard_->holdClose()) {
        QDialog::reject();
    }
}

// Does nothing without a selection. The status is cleared and the buttons disabled, and
// processEvents paints that before the digest starts. The digest gets the cancel flag, so Cancel
// can interrupt it. An empty result then leaves the status blank.
void TJournalForm::ShaBtClick() {
    if (!JnlData->hasSelection()) {
        return;
    }
    beginOperation(true);
    StatusPn->clear();
    UpdateJournalButtons(false);
    tk().processEvents();

    const QByteArray bytes = JnlData->selectedBytes();
    const QByteArray digest = SelectionDigest(bytes, &JournalCancelRequested);
    if (!digest.isEmpty()) {
        setStatus("SHA-1: " + digest);
    }
    UpdateJournalButtons(true);
    CancelBt->setEnabled(false);
    endOperation();
}

// A mouse selection always ends as whole lines.
void TJournalForm::JnlDataMouseUp() {
    JnlData->selectWholeLines();
}

// With no lines left, the buttons update turns Save and SHA-1 off. A digest of the old lines is
// removed from the status.
void TJournalForm::ClearBtClick() {
    JnlData->clearLines();
    clearDigest();
    UpdateJournalButtons(true);
}

// The audit window is created on the first click as a child of this window and reused afterwards.
// Its three signals are forwarded unchanged. open() shows it window-modal.
void TJournalForm::AuditBtClick() {
    if (!audit_) {
        audit_ = new TJournalAuditForm(this);
        // Told on, for the main window's record of the audit.
        connect(audit_, &TJournalAuditForm::auditStarted, this, &TJournalForm::auditStarted);
        connect(audit_, &TJournalAuditForm::auditRowDone, this, &TJournalForm::auditRowDone);
        connect(audit_, &TJournalAuditForm::auditEnded, this, &TJournalForm::auditEnded);
    }
    audit_->open();
}

// WakeExchange makes a waiting exchange return so it sees the flag now, not after its wait ends.
void TJournalForm::CancelBtClick() {
    JournalCancelRequested = true;
    WakeExchange();
}
