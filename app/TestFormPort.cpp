// The main window's port coming back: a port that went away (a pulled USB adapter) is
// watched by its stable name, and when the same device is back the window reconnects by
// itself or offers to, never in the middle of an operation.

#include "app/TestForm.h"
#include "link/Exchange.h"
#include "link/PortWatch.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "toolkit/Settings.h"
#include "toolkit/Toolkit.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTimer>

namespace {
const QString AutoReconnectKey = QStringLiteral("View/AutoReconnect");
// How often a return that came during an operation is looked at again.
constexpr int BusyRetryMs = 300;
}  // namespace

void TTestForm::buildPortReturn() {
    AutoReconnectM = ViewM->addAction(QStringLiteral("&Reconnect Automatically"));
    AutoReconnectM->setCheckable(true);
    AutoReconnectM->setToolTip(
        QStringLiteral("When the port that went away is back, connect to it again at once"));
    AutoReconnectM->setChecked(toolkit::OpenSettings()->value(AutoReconnectKey, false).toBool());
    connect(AutoReconnectM, &QAction::toggled, this, &TTestForm::AutoReconnectMClick);

    portWatch_ = new PortWatch(this);
    connect(portWatch_, &PortWatch::present, this, &TTestForm::PortCameBack);
    portBackRetry_ = new QTimer(this);
    portBackRetry_->setSingleShot(true);
    portBackRetry_->setInterval(BusyRetryMs);
    connect(portBackRetry_, &QTimer::timeout, this, &TTestForm::PortCameBack);
}

void TTestForm::AutoReconnectMClick(bool on) {
    toolkit::OpenSettings()->setValue(AutoReconnectKey, on);
}

void TTestForm::portConnected(bool connected) {
    portWatch_->stop();
    portBackRetry_->stop();
    // The name that finds the same device again: its stable name where it has one.
    connectedName_ = connected ? SavedPortName(PortIndex) : QString();
}

void TTestForm::portLostWatch() {
    if (!connectedName_.isEmpty()) {
        portWatch_->watch(connectedName_);
    }
}

void TTestForm::PortCameBack() {
    if (Connected || !portWatch_->watching()) {
        portWatch_->stop();
        return;
    }
    if (!portWatch_->cameBack()) {
        return;
    }
    // Never in the middle of an operation: a run, an exchange, a tool window or a question.
    if (ScriptRunning || ExchangeInProgress() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget()) {
        portBackRetry_->start();
        return;
    }
    const QString name = portWatch_->name();
    if (!AutoReconnectM->isChecked()) {
        // Asked once for each return; a No leaves the port to the operator.
        portWatch_->stop();
        if (toolkit::tk().messageBox(
                QStringLiteral("The serial port %1 is back. Connect to it again?").arg(name),
                QStringLiteral("Serial port"), toolkit::Buttons::YesNo) != toolkit::Answer::Yes) {
            connectedName_.clear();
            return;
        }
        connectedName_ = name;
    }
    reconnect();
}

bool TTestForm::reconnect() {
    const QString name = connectedName_;
    FillPortList();
    const int index = FindPort(name);
    if (Connected || index < 0 || ScriptRunning) {
        return false;
    }
    PortNum->setCurrentIndex(index);
    if (!OpenPort(index, SpeedBox->currentText())) {
        portConnected(false);
        UpdateMenus();
        return false;
    }
    showConnected(true);
    portConnected(true);
    UpdateMenus();
    return true;
}
