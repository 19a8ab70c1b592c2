// The journal window against the simulated printer over a pseudo-terminal: its buttons
// as the connection and the content change, opening it from the journal support window,
// its size against the work it shows, and a restore from minimised during a read.

#include "app/TestForm.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "support/JournalWindowFixture.h"
#include "support/ModalWatcher.h"

#include <QAction>
#include <QCheckBox>
#include <QShowEvent>

using fpsim::JournalOptions;

class JournalWindowTest : public QObject, protected JournalWindowFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void buttonsFollowConnectionAndContent();
    void restoreFromMinimisedKeepsBusy();
    void openedByJournalSupport();
    void windowFitsTheWork();
};

void JournalWindowTest::buttonsFollowConnectionAndContent() {
    Connected = false;
    form_->FormShow();
    for (QPushButton* button : {form_->ReadBt, form_->CheckBt, form_->PrintBt, form_->InfoBt,
                                form_->SaveBt, form_->ShaBt, form_->CancelBt}) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    }
    QVERIFY(form_->LoadBt->isEnabled());
    QVERIFY(form_->ClearBt->isEnabled());

    form_->JnlData->appendLine(QStringLiteral("line"));
    form_->FormShow();
    QVERIFY(form_->SaveBt->isEnabled());
    QVERIFY(form_->ShaBt->isEnabled());
    click(form_->ClearBt);
    QCOMPARE(form_->JnlData->lineCount(), 0);
    QVERIFY(!form_->SaveBt->isEnabled());
    QVERIFY(!form_->ShaBt->isEnabled());

    Connected = true;
    form_->FormShow();
    QVERIFY(form_->ReadBt->isEnabled());
    QVERIFY(form_->InfoBt->isEnabled());
    QVERIFY(!form_->CancelBt->isEnabled());
}

// Restoring the window after minimising it shows it again; that does not re-run the show
// handler in the middle of a read (which would enable Read and disable Cancel).
void JournalWindowTest::restoreFromMinimisedKeepsBusy() {
    type(QStringLiteral("A"));
    bool readEnabled = true;
    bool cancelEnabled = false;
    AtRequest restore(*sim_, 5, [&] {
        QShowEvent show;
        QSpontaneKeyEvent::setSpontaneous(&show);
        // As the window system delivers it (sendEvent would mark it the program's own).
        static_cast<QObject*>(form_.get())->event(&show);
        readEnabled = form_->ReadBt->isEnabled();
        cancelEnabled = form_->CancelBt->isEnabled();
        click(form_->CancelBt);
    });
    click(form_->ReadBt);
    QVERIFY(!readEnabled);
    QVERIFY(cancelEnabled);
    QVERIFY(sim_->requestCount() < sim_->journal().lineCount());
}

void JournalWindowTest::openedByJournalSupport() {
    form_->hide();
    form_->InputBox->setText(QStringLiteral("kept"));
    Connected = false;  // the journal window opens without a printer too
    TTestForm main;
    JournalForm = form_.get();
    bool shownModal = false;
    ModalWatcher watcher([&](QDialog* dialog) {
        shownModal = dialog == form_.get() && form_->isModal();
        QVERIFY(!form_->ReadBt->isEnabled());
        QVERIFY(form_->LoadBt->isEnabled());
        QCOMPARE(form_->InputBox->text(), QStringLiteral("kept"));
    });
    QVERIFY(main.JournalM->isEnabled());
    main.JournalM->trigger();
    JournalForm = nullptr;
    QVERIFY(shownModal);
}

// The window opens at its designed size and grows with the view; while reading, the
// status line counts lines as well as documents and Escape presses Cancel; after Read the
// keyboard is in the view.
void JournalWindowTest::windowFitsTheWork() {
    QCOMPARE(form_->size(), QSize(719, 459));
    QCOMPARE(form_->minimumSize(), QSize(719, 459));
    const QSize viewBefore = form_->JnlData->size();
    form_->resize(1000, 700);
    QTRY_COMPARE(form_->JnlData->width() - viewBefore.width(), 1000 - 719);
    QCOMPARE(form_->JnlData->height() - viewBefore.height(), 700 - 459);

    JournalOptions options;
    options.lines = 5000;
    setJournal(options);
    sim_->setPacing(true, 115200);
    QString during;
    AtRequest escape(*sim_, 400, [&] {
        during = status();
        QTest::keyClick(form_.get(), Qt::Key_Escape);
    });
    type(QStringLiteral("A"));
    click(form_->ReadBt);
    QVERIFY(form_->isVisible());
    QVERIFY(form_->JnlData->lineCount() < 1000);
    QVERIFY2(QRegularExpression("^\\d+ documents?, \\d+ lines$").match(during).hasMatch(),
             qPrintable(during));
    QVERIFY(status().endsWith(" seconds"));
    QCOMPARE(QApplication::focusWidget(), form_->JnlData);
}

QTEST_MAIN(JournalWindowTest)
#include "test_journal_window.moc"
