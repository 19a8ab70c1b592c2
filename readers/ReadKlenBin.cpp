#include "readers/ReadKlenBin.h"

#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "readers/ReadProgress.h"
#include "state/MainWindowHooks.h"
#include "state/Windows.h"
#include "toolkit/EscapeCancel.h"
#include "toolkit/Fonts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {
constexpr int ClientWidth = 408;
constexpr int ClientHeight = 155;
}  // namespace

TReadKlenFrm::TReadKlenFrm(QWidget* parent)
    : QDialog(parent), guard_(new WindowGuard(this, [] {
          ReadKlenStopRequested = true;
          WakeExchange();
      })) {
    setWindowTitle(QStringLiteral("Read Journal Binary"));
    setFont(toolkit::ArialFont(15));
    setFixedSize(ClientWidth, ClientHeight);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    Label1 = new QLabel(QStringLiteral("Start &address (Hex):"), this);
    Label1->setGeometry(24, 20, 150, 24);
    AddrEdit = new QLineEdit(QStringLiteral("0"), this);
    AddrEdit->setObjectName(QStringLiteral("AddrEdit"));
    AddrEdit->setMaxLength(KlenAddressMaxLength);
    AddrEdit->setGeometry(180, 18, 120, 26);
    Label1->setBuddy(AddrEdit);

    PrgLabel = new QLabel(this);
    PrgLabel->setObjectName(QStringLiteral("PrgLabel"));
    PrgLabel->setFont(toolkit::CourierFont(16, true));
    PrgLabel->setAlignment(Qt::AlignCenter);
    PrgLabel->setGeometry(8, 56, ClientWidth - 16, 24);
    RateLb = new QLabel(this);
    RateLb->setObjectName(QStringLiteral("RateLb"));
    RateLb->setAlignment(Qt::AlignCenter);
    RateLb->setGeometry(8, 80, ClientWidth - 16, 22);

    StartBt = new QPushButton(QStringLiteral("&Start"), this);
    StartBt->setObjectName(QStringLiteral("StartBt"));
    StartBt->setGeometry(96, 108, 96, 30);
    StartBt->setDefault(true);
    CancelBt = new QPushButton(QStringLiteral("S&top"), this);
    CancelBt->setObjectName(QStringLiteral("CancelBt"));
    CancelBt->setGeometry(216, 108, 96, 30);
    CancelBt->setAutoDefault(false);

    connect(StartBt, &QPushButton::clicked, this, &TReadKlenFrm::StartBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &TReadKlenFrm::CancelBtClick);
    // Escape presses Stop during a read (the window closes when the read has ended); out
    // of a read it closes the window as the close box does.
    BindEscapeToCancel(this, CancelBt, [this] { return guard_->running(); });
}

void TReadKlenFrm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (const QScreen* desktop = screen()) {
            move(desktop->availableGeometry().center() - rect().center());
        }
        FormShow();
    }
    QDialog::showEvent(event);
}

void TReadKlenFrm::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

void TReadKlenFrm::reject() {
    FormClose();
    if (!guard_->holdClose()) {
        QDialog::reject();
    }
}

void TReadKlenFrm::FormShow() {
    ReadKlenStopRequested = false;
}

void TReadKlenFrm::FormClose() {
    ReadKlenStopRequested = true;
    WakeExchange();
}

void TReadKlenFrm::StartBtClick() {
    // Start and the address are disabled while the read runs: a second Start would run
    // inside the first, and the address shown is the one being read from.
    StartBt->setEnabled(false);
    AddrEdit->setEnabled(false);
    guard_->begin();
    SetMainWindowBusy(true);
    const bool close = RunKlenStart(AddrEdit->text(), *this);
    // A Yes to a retry question here asks for nothing later: only a script run acts on it.
    RetryRequested = false;
    SetMainWindowBusy(false);
    StartBt->setEnabled(true);
    AddrEdit->setEnabled(true);
    if (close && !guard_->closePending()) {
        QDialog::reject();
    }
    guard_->end();  // a close asked for during the read is carried out here
}

void TReadKlenFrm::CancelBtClick() {
    ReadKlenStopRequested = true;
    WakeExchange();
}

void TReadKlenFrm::setProgressText(const QByteArray& text) {
    PrgLabel->setText(QString::fromLatin1(text));
    // The text comes once per block written.
    bytesRead_ += KlenBlockBytes;
    RateLb->setText(ReadRateText(bytesRead_, clock_.seconds()));
}

void TReadKlenFrm::readStarts() {
    bytesRead_ = 0;
    RateLb->clear();
    clock_.start();
}

void TReadKlenFrm::readEnds() {
    clock_.stop();
}
