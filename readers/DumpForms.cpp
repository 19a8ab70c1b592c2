#include "readers/DumpForms.h"

#include "readers/DumpVerifyPanel.h"
#include "readers/ImageCompare.h"

#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "link/StatusDlg.h"
#include "readers/ReadProgress.h"
#include "state/MainWindowHooks.h"

#include "state/Windows.h"
#include "toolkit/Cp1251.h"
#include "toolkit/EscapeCancel.h"
#include "toolkit/Fonts.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int InitialWidth = 746;
constexpr int InitialHeight = 420;
constexpr int MinimumWidth = 192;
constexpr int MinimumHeight = 256;
constexpr int PanelBorder = 3;
constexpr int ProgressMaximum = 255;
}  // namespace

TDumpForm::TDumpForm(const DumpVariant& variant, QWidget* parent)
    : QDialog(parent), variant_(variant), guard_(new WindowGuard(this, [] {
          DumpCancelRequested = true;
          WakeExchange();
      })) {
    setWindowTitle(QString::fromLatin1(variant.caption));
    setFont(toolkit::ArialFont(15));
    setSizeGripEnabled(true);
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(InitialWidth, InitialHeight);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(PanelBorder, PanelBorder, PanelBorder, PanelBorder);
    FlashData = new LineView(Panel1);
    FlashData->setObjectName(QStringLiteral("FlashData"));
    FlashData->setAccessibleName(QStringLiteral("Memory dump"));
    FlashData->setReadOnly(true);
    FlashData->setFont(toolkit::CourierFont(13));
    FlashData->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FlashData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FlashData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    panelLayout->addWidget(FlashData);

    ReadBt = new QPushButton(QStringLiteral("&Read"), this);
    ReadBt->setObjectName(QStringLiteral("ReadBt"));
    CancelBt = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBt->setObjectName(QStringLiteral("CancelBt"));
    SaveBt = new QPushButton(QStringLiteral("&Save"), this);
    SaveBt->setObjectName(QStringLiteral("SaveBt"));
    SaveBt->setEnabled(false);
    for (QPushButton* button : {ReadBt, CancelBt, SaveBt}) {
        button->setAutoDefault(false);
    }
    PrgBar = new QProgressBar(this);
    PrgBar->setObjectName(QStringLiteral("PrgBar"));
    PrgBar->setRange(0, ProgressMaximum);
    PrgBar->setValue(0);
    // The bar's text tells how far and how long: while reading the bytes of all and the
    // time left, at the end the bytes and the time taken.
    PrgBar->setTextVisible(true);
    PrgBar->setFormat(QString());

    auto* row = new QHBoxLayout;
    row->addWidget(ReadBt);
    row->addWidget(CancelBt);
    row->addWidget(SaveBt);
    row->addWidget(PrgBar, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(Panel1, 1);
    Verify = new DumpVerifyPanel(FlashData, this);
    layout->addWidget(Verify);
    layout->addLayout(row);

    connect(ReadBt, &QPushButton::clicked, this, &TDumpForm::ReadBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &TDumpForm::CancelBtClick);
    connect(SaveBt, &QPushButton::clicked, this, &TDumpForm::SaveBtClick);
    BindEscapeToCancel(this, CancelBt);
}

void TDumpForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (const QScreen* desktop = screen()) {
            move(desktop->availableGeometry().center() - rect().center());
        }
        FormShow();
    }
    QDialog::showEvent(event);
}

void TDumpForm::reject() {
    if (!guard_->holdClose()) {
        QDialog::reject();
    }
}

void TDumpForm::FormShow() {
    SaveBt->setEnabled(false);
    CancelBt->setEnabled(false);
    ReadBt->setEnabled(true);
    if (variant_.clearViewOnShow) {
        FlashData->clearLines();
    }
    Verify->clear();
}

void TDumpForm::ReadBtClick() {
    guard_->begin();
    SetMainWindowBusy(true);
    total_ = std::int64_t(variant_.initialBlocks) * 64;
    PrgBar->setFormat(QString());
    Verify->clear();
    progressBytesKnown_ = false;
    progressRate_.reset();
    clock_.start();
    emit readStarted();
    {
        // The bar (whose new value repaints it at once) and the view are brought up to date
        // as an answer begins to come, so that they repaint while it crosses the line, not
        // between two exchanges.
        const AnswerTimeWork repaint([this]() { showProgress(false); });
        lastEnd_ = ReadDump(variant_, *this);
    }
    clock_.stop();
    emit readEnded();
    if (lastEnd_ != DumpEnd::CheckFailed) {
        showProgress(true);
        PrgBar->setFormat(ReadDoneText(DumpLength, total_, clock_.seconds()));
        Verify->showImage(DumpImage(), lastEnd_);
    }
    // A Yes to a retry question here asks for nothing later: only a script run acts on it.
    RetryRequested = false;
    SetMainWindowBusy(false);
    guard_->end();  // a close asked for during the read is carried out here
}

void TDumpForm::CancelBtClick() {
    DumpCancelRequested = true;
    WakeExchange();
}

void TDumpForm::SaveBtClick() {
    RunDumpSave(variant_, partial());
}

void TDumpForm::setButtons(bool read, bool cancel, bool save) {
    ReadBt->setEnabled(read);
    CancelBt->setEnabled(cancel);
    SaveBt->setEnabled(save);
    FlashData->flush();
}

void TDumpForm::clearView() {
    FlashData->clearLines();
}

void TDumpForm::appendLine(const char* line) {
    FlashData->appendLine(FromCp1251(QByteArray::fromRawData(line, DumpLineLength)));
}

void TDumpForm::setProgress(int value) {
    progressValue_ = value;
}

void TDumpForm::setProgressBytes(std::int64_t done, std::int64_t total) {
    total_ = total;
    progressDone_ = done;
    progressBytesKnown_ = true;
}

void TDumpForm::showProgress(bool force) {
    if (!force && !progressRate_.due()) {
        return;
    }
    FlashData->flush();
    // A new value may repaint the bar at once by itself: held here, the bar is painted
    // once, with its new value and text, by the repaint below (or, at the end, by the event
    // loop).
    PrgBar->setUpdatesEnabled(false);
    if (progressBytesKnown_) {
        PrgBar->setFormat(ReadProgressText(progressDone_, total_, clock_.seconds()));
    }
    PrgBar->setValue(progressValue_);
    PrgBar->setUpdatesEnabled(true);
    if (!force) {
        // Everything that changed is painted now, while the answer crosses the line, rather
        // than when the window system next gets to it, which may be as the answer ends: a
        // repaint at once paints every part of the window waiting for one, the view's new
        // lines with the bar. Repainting the whole window would paint the bar twice.
        PrgBar->repaint();
    }
}

void TDumpForm::showStatus() {
    FlashData->flush();
    ShowStatusDialog();
}

bool TDumpForm::closing() const {
    return guard_->closePending();
}
