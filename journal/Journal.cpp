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
#include "toolkit/FileBytes.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Fonts.h"
#include "toolkit/Overwrite.h"
#include "toolkit/RegularFile.h"
#include "toolkit/ScreenRate.h"
#include "toolkit/Toolkit.h"
#include "toolkit/ViewBytes.h"
#include "toolkit/WindowGuard.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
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
#include <algorithm>
#include <optional>

using toolkit::tk;

namespace {

constexpr int ClientWidth = 719;
constexpr int ClientHeight = 459;
// The status line changes at most this often during a read: faster than the eye, and far
// slower than a fast line delivers document marks.
constexpr std::int64_t StatusIntervalNs = 33 * 1000000LL;

// A journal text file is read in pieces of this size.
constexpr qint64 LoadPieceBytes = qint64(4) << 20;

// The cancel check of the operation under way.
std::optional<ExchangeCancelScope> OperationCancel;

// A journal exchange failed: the command failed, or no answer of its own arrived (then
// ResponseData still holds an earlier answer and must not be taken for this one).
bool JournalExchangeFailed() {
    return CommandFailed() || !ExchangeAnswered();
}

bool SendReadiness() {
    ExecFpCommand(ReadinessCommand, QByteArray());
    return !JournalExchangeFailed();
}

double SecondsSince(std::int64_t startNs) {
    return (tk().monotonicNs() - startNs) / 1e9;
}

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

const QString TJournalForm::JournalFileFilter =
    QStringLiteral("Текстови файлове (*.txt);;Всички файлове (*.*)");

JournalView::JournalView(QWidget* parent) : ByteLineView(parent) {}

void JournalView::mouseReleaseEvent(QMouseEvent* event) {
    ByteLineView::mouseReleaseEvent(event);
    emit mouseUp();
}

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
    SmallFont->setChecked(true);
    InfoBt = MakeButton(QStringLiteral("&Info"), QStringLiteral("InfoBt"), BtPanel);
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
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    }
    JnlData->setPalette(palette);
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
    StatusPn->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), StatusPn);
    copy->setObjectName(QStringLiteral("CopyStatusM"));
    connect(copy, &QAction::triggered, StatusPn, [this] {
        // A digest shown whole is copied as its 40 digits alone, ready to paste where a
        // digest is compared; a part the operator selected is copied as it is.
        const QString selected = StatusPn->selectedText();
        const QString text = StatusPn->text();
        const QString digestPrefix = QStringLiteral("SHA-1: ");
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

void TJournalForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (const QScreen* desktop = screen()) {
            move(desktop->availableGeometry().center() - rect().center());
        }
        FormShow();
    }
    QDialog::showEvent(event);
}

void TJournalForm::FormShow() {
    UpdateJournalButtons(true);
    CancelBt->setEnabled(false);
}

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

void TJournalForm::setStatus(const QByteArray& text) {
    StatusPn->setText(FromCp1251(text));
}

void TJournalForm::showReadCount(std::uint32_t documents, std::int64_t lines) {
    setStatus(ReadCountText(documents, lines));
}

void TJournalForm::clearDigest() {
    if (StatusPn->text().startsWith(QLatin1String("SHA-1"))) {
        StatusPn->clear();
    }
}

void TJournalForm::showRequestFailure() {
    toolkit::ShowError(QString::fromLatin1(RequestFailureMessage(ErrorFlags)));
}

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

void TJournalForm::restoreButtons() {
    for (const auto& [button, enabled] : savedButtons_) {
        button->setEnabled(enabled);
    }
}

bool TJournalForm::stopRequested() const {
    return JournalCancelRequested || guard_->closePending();
}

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

void TJournalForm::reject() {
    if (!guard_->holdClose()) {
        QDialog::reject();
    }
}

void TJournalForm::ReadBtClick() {
    const JournalRequest request = BuildJournalRequest(ReadPrefix, ToCp1251(InputBox->text()));
    if (request.empty || refuseRequest(InputBox->text(), request)) {
        return;
    }
    beginOperation(true);
    const std::int64_t start = tk().monotonicNs();
    clock_.start();
    if (!SendReadiness() || stopRequested()) {
        restoreButtons();
        endOperation();
        return;
    }
    UpdateJournalButtons(false);

    ExecFpCommand(JournalCommand, request.data);
    if (JournalExchangeFailed()) {
        UpdateJournalButtons(true);
        CancelBt->setEnabled(false);
        if (!stopRequested()) {  // a request cut short by Cancel or a close failed by intent
            showRequestFailure();
        }
        endOperation();
        return;
    }

    StatusPn->clear();
    JnlData->clearLines();
    std::uint32_t documents = 0;
    std::int64_t lines = 0;
    bool lineFailed = false;
    QByteArray answer = ResponseBytes();
    // A document mark counts in every answer, the first one included.
    if (MarksDocument(answer)) {
        ++documents;
        showReadCount(documents, lines);
        lastStatusNs_ = tk().monotonicNs();
    }
    // A Cancel or a close during any exchange of the read, the first ones included, ends
    // it here: the answer that has just arrived is not shown (its mark is counted).
    while (!stopRequested() && !EndsJournalRead(answer)) {
        JnlData->appendLine(JournalLineOf(answer));
        ++lines;
        ExecFpCommand(JournalCommand, NextLineRequest);
        if (JournalExchangeFailed()) {
            lineFailed = true;
            break;
        }
        answer = ResponseBytes();
        if (MarksDocument(answer)) {
            ++documents;
        }
        // The documents and lines so far, at most at screen rate.
        const std::int64_t now = tk().monotonicNs();
        if (now - lastStatusNs_ >= StatusIntervalNs) {
            lastStatusNs_ = now;
            showReadCount(documents, lines);
            tk().processEvents();
        }
    }
    JnlData->flush();
    CancelBt->setEnabled(false);
    UpdateJournalButtons(true);
    // The next thing to do is with the lines read: select, digest, save.
    JnlData->setFocus();
    if (lineFailed) {
        // The status line keeps the count: shown as the last line arrived, had the count
        // not been held back to screen rate.
        showReadCount(documents, lines);
    } else {
        setStatus(ElapsedStatus(DocumentPrefix(documents), SecondsSince(start)));
    }
    endOperation();
}

void TJournalForm::PrintBtClick() {
    const JournalRequest request = BuildJournalRequest(
        SmallFont->isChecked() ? PrintSmallPrefix : PrintLargePrefix, ToCp1251(InputBox->text()));
    if (request.empty || refuseRequest(InputBox->text(), request)) {
        return;
    }
    beginOperation(false);
    if (!SendReadiness() || stopRequested()) {
        restoreButtons();
        endOperation();
        return;
    }
    const std::int64_t start = tk().monotonicNs();
    UpdateJournalButtons(false);
    StatusPn->clear();

    ExecFpCommand(JournalCommand, request.data);
    if (JournalExchangeFailed()) {
        CancelBt->setEnabled(false);
        UpdateJournalButtons(true);
        if (!stopRequested()) {  // a request cut short by Cancel or a close failed by intent
            showRequestFailure();
        }
        endOperation();
        return;
    }
    const std::uint32_t documents = static_cast<std::uint32_t>(ReadLong(ResponseBytes()));
    UpdateJournalButtons(true);
    setStatus(ElapsedStatus(DocumentPrefix(documents), SecondsSince(start)));
    endOperation();
}

void TJournalForm::InfoBtClick() {
    // No second exchange may start on the shared buffers while these run: every button is
    // disabled, and afterwards each gets back the state it had.
    beginOperation(false);
    if (SendReadiness() && !stopRequested()) {
        // The view is replaced: a digest of its earlier text no longer stands for it.
        JnlData->clearLines();
        clearDigest();
        ExecFpCommand(JournalCommand, InfoRequest);
        if (!JournalExchangeFailed()) {
            for (const QByteArray& line : InfoReportLines(ResponseBytes())) {
                JnlData->appendLine(line);
            }
        }
    }
    restoreButtons();
    endOperation();
}

void TJournalForm::CheckBtClick() {
    const JournalRequest request = BuildJournalRequest(CheckPrefix, ToCp1251(InputBox->text()));
    if (request.empty || refuseRequest(InputBox->text(), request)) {
        return;
    }
    const char kind = request.text.at(0);
    beginOperation(false);
    if (!SendReadiness() || stopRequested()) {
        restoreButtons();
        endOperation();
        return;
    }
    const std::int64_t start = tk().monotonicNs();
    UpdateJournalButtons(false);
    StatusPn->clear();
    JnlData->clearLines();

    ExecFpCommand(JournalCommand, request.data);
    if (JournalExchangeFailed()) {
        CancelBt->setEnabled(false);
        UpdateJournalButtons(true);
        if (!stopRequested()) {  // a request cut short by Cancel or a close failed by intent
            showRequestFailure();
        }
        endOperation();
        return;
    }
    UpdateJournalButtons(true);
    setStatus(CheckTimeStatus(SecondsSince(start)));
    for (const QByteArray& line : CheckReportLines(kind, ResponseBytes())) {
        JnlData->appendLine(line);
    }
    endOperation();
}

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

void TJournalForm::JnlDataMouseUp() {
    JnlData->selectWholeLines();
}

void TJournalForm::LoadBtClick() {
    const QString path = toolkit::ChooseFileToOpen(toolkit::FileKind::JournalText,
                                                   JournalFileFilter, QStringLiteral("TXT"));
    if (path.isEmpty()) {
        return;
    }
    QFile file;
    const toolkit::RegularFileOpen opened =
        toolkit::OpenRegularFile(file, path, MaxJournalFileBytes);
    if (!opened.ok) {
        toolkit::ShowError(opened.opened
                               ? QStringLiteral("Cannot load file %1: %2").arg(path, opened.reason)
                               : QStringLiteral("Cannot open file %1").arg(path));
        return;
    }
    // Whether the file ends its lines with CR LF only, as Save writes them: its first CR
    // LF tells (files that have one have it at the end of their first line, as a rule).
    bool crLfOnly = false;
    {
        char previous = '\0';
        QByteArray piece;
        while (!crLfOnly && !(piece = file.read(LoadPieceBytes)).isEmpty()) {
            crLfOnly = (previous == '\r' && piece.startsWith('\n')) || piece.contains("\r\n");
            previous = piece.back();
        }
    }
    if (file.error() != QFileDevice::NoError || !file.seek(0)) {
        toolkit::ShowError(QStringLiteral("Cannot read file %1").arg(path));
        return;
    }

    // Read in pieces, each shown before the next is read, with the share read so far in
    // the status line: the view holds the file's bytes and where each line starts, little
    // more than the file's size, and the window stays alive. Cancel or a close stops the
    // load before the next piece; a partial text is not left in the view to pass for the
    // file's. The status line and the buttons then get back what they showed.
    beginOperation(true);
    const QString status = StatusPn->text();
    JnlData->clearLines();
    JournalFileSplitter splitter(crLfOnly);
    qint64 done = 0;
    bool failed = false;
    auto show = [this](const QList<QByteArray>& lines) {
        for (const QByteArray& line : lines) {
            JnlData->appendLine(line);
        }
    };
    toolkit::ScreenRate progress;
    for (;;) {
        if (stopRequested()) {
            break;
        }
        const QByteArray piece = file.read(LoadPieceBytes);
        if (file.error() != QFileDevice::NoError) {
            failed = true;
            break;
        }
        if (piece.isEmpty() || done + piece.size() > MaxJournalFileBytes) {
            failed = !piece.isEmpty();  // the file grew beyond the limit meanwhile
            break;
        }
        done += piece.size();
        show(splitter.feed(piece));
        if (opened.size > LoadPieceBytes && progress.due()) {
            StatusPn->setText(
                QStringLiteral("Loading: %1%").arg(done * 100 / std::max(done, opened.size)));
        }
        // Cancel and a close are seen here.
        tk().processEvents();
    }
    const bool stopped = stopRequested();
    if (stopped) {
        JnlData->clearLines();
    } else {
        show(splitter.finish());
    }
    JnlData->flush();
    StatusPn->setText(stopped ? QStringLiteral("Load cancelled: nothing loaded") : status);
    restoreButtons();
    if (stopped) {
        UpdateJournalButtons(true);  // nothing to save or hash any more
    } else {
        clearDigest();
    }
    endOperation();
    if (failed && !stopped) {
        toolkit::ShowError(QStringLiteral("Cannot read file %1").arg(path));
    }
}

void TJournalForm::SaveBtClick() {
    const QString path = toolkit::ChooseFileToSave(
        toolkit::FileKind::JournalText, JournalFileFilter, QStringLiteral("TXT"),
        toolkit::DatedFileName(QStringLiteral("journal"), QStringLiteral("txt"), tk().wallClock()));
    if (path.isEmpty() || !toolkit::ConfirmOverwrite(path)) {
        return;
    }
    QString error;
    if (!toolkit::WriteWholeFile(path, JnlData->bytes(), &error)) {
        toolkit::ShowError(error);
    }
}

void TJournalForm::ClearBtClick() {
    JnlData->clearLines();
    clearDigest();
    UpdateJournalButtons(true);
}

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

void TJournalForm::CancelBtClick() {
    JournalCancelRequested = true;
    WakeExchange();
}
