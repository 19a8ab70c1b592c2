// The windows are created and destroyed in one place, and a tool window reaches the main
// window only through its hooks.

#include "app/CommandFrm.h"
#include "app/TestForm.h"
#include "app/Windows.h"
#include "link/StatusDlg.h"
#include "state/MainWindowHooks.h"
#include "state/Windows.h"
#include "support/ScriptedToolkit.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void createdAndDestroyedTogether();
    void hooksReachTheMainWindow();
};

void TestWindows::createdAndDestroyedTogether() {
    toolkit::ScriptedToolkit tk;
    toolkit::install(&tk);
    CreateWindows();
    QVERIFY(TestForm);
    QVERIFY(CommandFrm);
    QVERIFY(StatusDlg);
    QVERIFY(CodeForm);
    QVERIFY(MemForm);
    QVERIFY(JournalForm);
    QVERIFY(ReadKlenFrm);
    DestroyWindows();
    QVERIFY(!CodeForm);
    QVERIFY(!MemForm);
    QVERIFY(!ReadKlenFrm);
    QVERIFY(!TestForm);
    QVERIFY(!CommandFrm);
    QVERIFY(!StatusDlg);
    QVERIFY(!JournalForm);
    // With the main window gone the hooks do nothing, and showing the status dialog too.
    SetMainWindowBusy(true);
    ShowMainElapsed("1.00 seconds\r\n");
    ShowStatusDialog();
}

void TestWindows::hooksReachTheMainWindow() {
    toolkit::ScriptedToolkit tk;
    toolkit::install(&tk);
    CreateWindows();
    SetMainWindowBusy(true);
    QVERIFY(!TestForm->ConnectBt->isEnabled());
    SetMainWindowBusy(false);
    QVERIFY(TestForm->ConnectBt->isEnabled());
    ShowMainElapsed("1:2.50\r\n");
    QCOMPARE(TestForm->TimerPn->text(), QStringLiteral("1:2.50"));

    // A second main window takes the hooks over; destroying it leaves none behind.
    {
        TTestForm other;
        SetMainWindowBusy(true);
        QVERIFY(!other.ConnectBt->isEnabled());
        QVERIFY(TestForm->ConnectBt->isEnabled());
    }
    SetMainWindowBusy(true);
    QVERIFY(TestForm->ConnectBt->isEnabled());
    DestroyWindows();
}

QTEST_MAIN(TestWindows)
#include "test_windows.moc"
