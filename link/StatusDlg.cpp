/*
 * Shows a fixed-size dialog with one check box per shown status bit, laid out in two columns from
 * slot tables, plus boxes for the two exchange failures and three buttons. FormShow fills every
 * box from StatusBytes and ErrorFlags and sets the buttons by ScriptRunning; showEvent calls it,
 * so each showing reflects the current shared state. Repeat sets RetryRequested, Stop asks the
 * running script to cancel, and each button closes the dialog through reject.
 */
#include "link/StatusDlg.h"

#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "link/StatusBits.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "toolkit/Fonts.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

// The boxes of one column, top to bottom; {-1, 0} is a gap.
struct Slot {
    int byteIndex;
    int bit;
};
constexpr Slot Gap{-1, 0};
// Each box moves y down by RowPitch and the gap by GapHeight: the left column's last box, after 12
// boxes and the gap, sits at 12 + 12*22 + 14 = 290, ending at 310, above ExchangeBoxY.
const Slot LeftColumn[] = {{0, 5}, {0, 2}, {0, 1}, {0, 0}, {1, 4}, {1, 1}, {1, 0},
                           {2, 0}, {2, 2}, Gap,    {4, 5}, {4, 4}, {4, 0}, {5, 0}};
const Slot RightColumn[] = {{2, 3}, {2, 5}, {1, 5}, {2, 1}, {2, 4}, {0, 3}, {0, 6},
                            Gap,    {5, 1}, {5, 5}, {5, 4}, {5, 3}, {4, 3}};

constexpr int ClientWidth = 541;
constexpr int ClientHeight = 388;
constexpr int LeftX = 24;
constexpr int RightX = 288;
constexpr int ColumnWidth = 240;
constexpr int TopY = 12;
constexpr int RowPitch = 22;
constexpr int GapHeight = 14;
constexpr int BoxHeight = 20;
constexpr int ExchangeBoxY = 326;
constexpr int ButtonY = 352;
constexpr int ButtonWidth = 90;
constexpr int ButtonHeight = 25;

// Linear search of the shared table; nullptr when the bit is not listed or is listed without a
// caption.
const char* CaptionOf(int byteIndex, int bit) {
    for (int k = 0; k < StatusBitCount; ++k) {
        if (StatusBitTable[k].byteIndex == byteIndex && StatusBitTable[k].bit == bit) {
            return StatusBitTable[k].caption;
        }
    }
    return nullptr;
}

// Changes only this box's own palette copy, so no other widget turns red.
void MakeRed(QCheckBox* box) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    box->setPalette(palette);
}

}  // namespace

TStatusDlg::TStatusDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Fiscal printer status bits"));
    setFont(toolkit::ArialFont(13));
    setFixedSize(ClientWidth, ClientHeight);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // The lambda is generic because the two column arrays have different lengths (14 and 13
    // slots).
    auto addColumn = [this](const auto& column, int x) {
        int y = TopY;
        for (const Slot& slot : column) {
            if (slot.byteIndex < 0) {
                y += GapHeight;
                continue;
            }
            auto* box = new QCheckBox(QString::fromUtf8(CaptionOf(slot.byteIndex, slot.bit)), this);
            box->setObjectName(QStringLiteral("Status%1%2").arg(slot.byteIndex).arg(slot.bit));
            box->setGeometry(x, y, ColumnWidth, BoxHeight);
            // A click toggles the box; refilling from the status puts it back at once.
            connect(box, &QCheckBox::clicked, this, &TStatusDlg::FormShow);
            // boxes_ is what StatusBox and FormShow search, so a box missing here is never filled.
            boxes_.append({slot.byteIndex, slot.bit, box});
            y += RowPitch;
        }
    };
    addColumn(LeftColumn, LeftX);
    addColumn(RightColumn, RightX);
    // Must follow both addColumn calls: StatusBox returns nullptr for a box not yet built, and
    // MakeRed would dereference it.
    MakeRed(StatusBox(0, 5));
    MakeRed(StatusBox(4, 5));

    Status_Timeout = new QCheckBox(QStringLiteral("No printer response"), this);
    Status_Timeout->setObjectName(QStringLiteral("Status_Timeout"));
    Status_Timeout->setGeometry(LeftX, ExchangeBoxY, ColumnWidth, BoxHeight);
    MakeRed(Status_Timeout);
    Status_Protocol = new QCheckBox(QStringLiteral("Protocol error"), this);
    Status_Protocol->setObjectName(QStringLiteral("Status_Protocol"));
    Status_Protocol->setGeometry(RightX, ExchangeBoxY, ColumnWidth, BoxHeight);
    MakeRed(Status_Protocol);

    auto addButton = [this](const QString& name, const QString& caption, int x) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setGeometry(x, ButtonY, ButtonWidth, ButtonHeight);
        // Enter must not repeat a command or stop a script by accident.
        button->setAutoDefault(false);
        return button;
    };
    // The x positions step by 113, a button width of 90 plus a 23-pixel gap.
    RepeatBt = addButton(QStringLiteral("RepeatBt"), QStringLiteral("&Repeat"), 113);
    CancelBt = addButton(QStringLiteral("CancelBt"), QStringLiteral("C&lose"), 226);
    StopBt = addButton(QStringLiteral("StopBt"), QStringLiteral("&Cancel"), 339);
    connect(RepeatBt, &QPushButton::clicked, this, &TStatusDlg::RepeatBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &TStatusDlg::CancelBtClick);
    connect(StopBt, &QPushButton::clicked, this, &TStatusDlg::StopBtClick);
}

// Linear search over boxes_.
QCheckBox* TStatusDlg::StatusBox(int byteIndex, int bit) const {
    for (const Box& b : boxes_) {
        if (b.byteIndex == byteIndex && b.bit == bit) {
            return b.box;
        }
    }
    return nullptr;
}

void TStatusDlg::showEvent(QShowEvent* event) {
    // Filled before the base handler so the first paint already shows the current state.
    FormShow();
    QDialog::showEvent(event);
}

void TStatusDlg::FormShow() {
    RepeatBt->setVisible(ScriptRunning);
    StopBt->setVisible(ScriptRunning);
    // The caption set in the constructor is replaced here at the first showing.
    CancelBt->setText(ScriptRunning ? QStringLiteral("S&kip") : QStringLiteral("&Cancel"));
    for (const Box& b : boxes_) {
        // For example, StatusBytes[4] = 0x20 checks only the box for S4 bit 5.
        b.box->setChecked((StatusBytes[b.byteIndex] & (1u << b.bit)) != 0);
    }
    Status_Timeout->setChecked((ErrorFlags & ErrNoResponse) != 0);
    Status_Protocol->setChecked((ErrorFlags & ErrProtocol) != 0);
}

void TStatusDlg::RepeatBtClick() {
    // Read after the modal exec returns; the dialog itself only records the choice.
    RetryRequested = true;
    reject();
}

void TStatusDlg::CancelBtClick() {
    reject();
}

void TStatusDlg::StopBtClick() {
    // The cancel request comes first, so it is already set when exec returns.
    RequestScriptCancel();
    reject();
}

void ShowStatusDialog() {
    // Does nothing before StatusDlg exists.
    if (StatusDlg) {
        StatusDlg->exec();
    }
}
