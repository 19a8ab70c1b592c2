// The windows are created and destroyed in one place, and a tool window reaches the main
// window only through its hooks.

#include "app/CommandFrm.h"
#include "app/TestForm.h"
#include "app/Windows.h"
#include "journal/Journal.h"
#include "link/StatusDlg.h"
#include "readers/DumpForms.h"
#include "readers/ReadKlenBin.h"
#include "state/MainWindowHooks.h"
#include "state/Windows.h"
#include "support/ScriptedToolkit.h"
#include "toolkit/ByteLineView.h"
#include "toolkit/LineView.h"
#include "toolkit/ViewBytes.h"

#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QtTest>

class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void createdAndDestroyedTogether();
    void hooksReachTheMainWindow();
    void marksDrawnInEveryLineView();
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

// The marks that stand for CR, LF and 0x00 inside a line are drawn by the font of every
// view that shows them, not left to a fallback that may draw an empty box.
void TestWindows::marksDrawnInEveryLineView() {
    toolkit::ScriptedToolkit tk;
    toolkit::install(&tk);
    CreateWindows();
    QList<QWidget*> views;
    for (QWidget* window :
         std::initializer_list<QWidget*>{TestForm, CodeForm, MemForm, JournalForm, ReadKlenFrm}) {
        for (LineView* view : window->findChildren<LineView*>()) {
            views << view;
        }
        for (ByteLineView* view : window->findChildren<ByteLineView*>()) {
            views << view;
        }
    }
    QVERIFY(views.size() >= 4);  // the results log, the two hex views, the journal
    views << TestForm->ScrMemo;  // the script editor shows a lone CR with the CR mark
    for (QWidget* view : views) {
        const QRawFont font = QRawFont::fromFont(view->font());
        QVERIFY(font.isValid());
        for (const char16_t mark : {toolkit::CrMark, toolkit::LfMark, toolkit::NulMark}) {
            QVERIFY2(font.supportsCharacter(QChar(mark)),
                     qPrintable(QStringLiteral("%1 lacks U+%2 in %3")
                                    .arg(view->objectName())
                                    .arg(int(mark), 4, 16, QLatin1Char('0'))
                                    .arg(font.familyName())));
            QVERIFY(QFontMetrics(view->font()).inFont(QChar(mark)));
        }
    }
    DestroyWindows();
}

QTEST_MAIN(TestWindows)
#include "test_windows.moc"
