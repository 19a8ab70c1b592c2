#include "app/CommandFrm.h"

#include "app/CommandLogic.h"
#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/ExchangeLog.h"
#include "link/LinkState.h"
#include "link/StatusDlg.h"
#include "state/LogOutput.h"
#include "state/MainWindowHooks.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Fonts.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WindowGuard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

using toolkit::tk;

namespace {
constexpr int ClientWidth = 615;
constexpr int ClientHeight = 147;
constexpr int PanelHeight = 24;
// The pause before a command is sent again on the operator's Yes, as in a script run.
constexpr int RetryPauseMs = 500;
}  // namespace

TCommandFrm::TCommandFrm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Execute command"));
    setFont(toolkit::ArialFont(15));
    setFixedSize(ClientWidth, ClientHeight);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto addLabel = [this](const QString& text, int x, int y, int width) {
        auto* label = new QLabel(text, this);
        label->setGeometry(x, y, width, 24);
        return label;
    };
    auto addEdit = [this](const QString& name, int x, int y, int width) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(x, y, width, 24);
        return edit;
    };
    QLabel* commandLabel = addLabel(QStringLiteral("&Command:"), 8, 8, 76);
    CmdBox = addEdit(QStringLiteral("CmdBox"), 86, 8, 60);
    commandLabel->setBuddy(CmdBox);
    QLabel* dataLabel = addLabel(QStringLiteral("&Data:"), 160, 8, 42);
    DataBox = addEdit(QStringLiteral("DataBox"), 204, 8, 403);
    dataLabel->setBuddy(DataBox);
    QLabel* answerLabel = addLabel(QStringLiteral("&Response:"), 8, 40, 76);
    AnswerBox = addEdit(QStringLiteral("AnswerBox"), 86, 40, 521);
    answerLabel->setBuddy(AnswerBox);
    addLabel(QStringLiteral("Status:"), 8, 74, 76);
    StatusTxt = addLabel(QString(), 86, 74, 200);
    StatusTxt->setObjectName(QStringLiteral("StatusTxt"));

    ExecuteBt = new QPushButton(QStringLiteral("&Execute"), this);
    ExecuteBt->setObjectName(QStringLiteral("ExecuteBt"));
    ExecuteBt->setGeometry(417, 72, 92, 28);
    ExecuteBt->setDefault(true);
    StatusBt = new QPushButton(QStringLiteral("&Status"), this);
    StatusBt->setObjectName(QStringLiteral("StatusBt"));
    StatusBt->setGeometry(515, 72, 92, 28);
    StatusBt->setAutoDefault(false);

    TimePn = new QLabel(this);
    TimePn->setObjectName(QStringLiteral("TimePn"));
    TimePn->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TimePn->setGeometry(0, ClientHeight - PanelHeight, ClientWidth, PanelHeight);
    TimePn->setAlignment(Qt::AlignCenter);

    // A close during a command stops it as Cancel stops a script's: an answer already
    // arriving is taken, a printer that only sends wait bytes or is silent is not waited for.
    guard_ = new WindowGuard(this, [] { WakeExchange(); });

    connect(ExecuteBt, &QPushButton::clicked, this, &TCommandFrm::ExecuteBtClick);
    connect(StatusBt, &QPushButton::clicked, this, &TCommandFrm::StatusBtClick);
}

void TCommandFrm::showEvent(QShowEvent* event) {
    if (const QScreen* desktop = screen()) {
        move(desktop->availableGeometry().center() - rect().center());
    }
    FormShow();
    QDialog::showEvent(event);
}

void TCommandFrm::FormShow() {
    StatusBt->setEnabled(false);
}

void TCommandFrm::StatusBtClick() {
    ShowStatusDialog();
}

void TCommandFrm::reject() {
    if (guard_->holdClose()) {
        return;
    }
    QDialog::reject();
}

void TCommandFrm::setBusy(bool busy) {
    ExecuteBt->setEnabled(!busy);
    StatusBt->setEnabled(!busy);
    // The port must not be closed under a running exchange.
    SetMainWindowBusy(busy);
}

void TCommandFrm::ExecuteBtClick() {
    const CommandRequest request =
        PrepareCommand(ToCp1251(CmdBox->text()), ToCp1251(DataBox->text()));
    if (request.refusal == CommandRefusal::BadNumber) {
        toolkit::ShowError(QStringLiteral("Invalid command number"));
        return;
    }
    // A character without a Windows-1251 byte would go out as '?'.
    const QString unencodable = UnencodableDataMessage(DataBox->text());
    if (!unencodable.isEmpty()) {
        toolkit::ShowError(unencodable);
        return;
    }
    if (request.refusal != CommandRefusal::None) {
        toolkit::ShowError(RefusalMessage(request));
        return;
    }

    guard_->begin();
    const ExchangeCancelScope closeScope([this] { return guard_->closePending(); });
    setBusy(true);
    RetryRequested = false;
    for (;;) {
        sendCommand(request.command, request.rawData, request.data);
        // A Yes to the retry question sends the command again, unless a close is waiting.
        if (!RetryRequested || guard_->closePending()) {
            break;
        }
        RetryRequested = false;
        tk().waitMs(RetryPauseMs);
        if (guard_->closePending()) {
            break;
        }
    }
    // A Yes answered here asks for nothing elsewhere.
    RetryRequested = false;
    setBusy(false);
    // Last: a close asked for meanwhile closes the dialog here.
    guard_->end();
}

void TCommandFrm::sendCommand(int command, const QByteArray& rawData, const QByteArray& data) {
    AnswerBox->clear();
    StatusTxt->clear();
    TimePn->clear();
    tk().processEvents();  // repaint the emptied fields before the exchange

    const std::int64_t start = tk().monotonicNs();
    LogLine(RequestLogText(command, rawData), LogBlue);
    ExecFpCommand(command, data);
    const double seconds = (tk().monotonicNs() - start) / 1e9;

    AnswerBox->setText(FromCp1251(ResponseBytes()));
    StatusTxt->setText(QString::fromLatin1(StatusBoxText(StatusBytes)));
    LogLine(ResponseLogText(), ResponseLogColour());
    LogLine(FormatElapsed("Command execution time ", seconds), LogBlack);
    TimePn->setText(QString::fromLatin1(PanelCaption(FormatElapsed("Execution time: ", seconds))));
    ShowMainElapsed(FormatElapsed("", seconds));
}
