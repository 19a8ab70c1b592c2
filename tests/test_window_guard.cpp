// The guard that keeps a window open while its operation runs: its decisions on their own,
// then on a plain widget and on a dialog offscreen.

#include "toolkit/WindowGuard.h"

#include <QDialog>
#include <QtTest>

class WindowGuardTest : public QObject {
    Q_OBJECT

private slots:
    void decisions();
    void widgetClosesWhenOperationEnds();
    void dialogRejectHeld();
};

void WindowGuardTest::decisions() {
    CloseDecision d;
    QVERIFY(d.requestClose());  // idle: the close goes ahead
    QVERIFY(!d.end());          // an end without a begin closes nothing

    bool first = false;
    d.begin();
    QVERIFY(!d.requestClose(&first));
    QVERIFY(first);
    QVERIFY(!d.requestClose(&first));  // asked again: held, no second cancel
    QVERIFY(!first);
    QVERIFY(d.closePending());
    QVERIFY(d.end());  // the operation ended: close now, once
    QVERIFY(!d.closePending());
    QVERIFY(!d.end());

    d.begin();  // nested operations close after the outer one ends
    d.begin();
    QVERIFY(!d.requestClose());
    QVERIFY(!d.end());
    QVERIFY(d.running());
    QVERIFY(d.end());
    QVERIFY(!d.running());

    d.begin();  // an operation without a close request closes nothing
    QVERIFY(!d.end());
}

void WindowGuardTest::widgetClosesWhenOperationEnds() {
    QWidget window;
    int cancels = 0;
    auto* guard = new WindowGuard(&window, [&] { ++cancels; });
    window.show();

    guard->begin();
    QVERIFY(!window.close());
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(cancels, 1);
    guard->end();
    QVERIFY(!window.isVisible());

    window.show();  // idle again: a close goes ahead at once, nothing to cancel
    QVERIFY(window.close());
    QCOMPARE(cancels, 1);
}

class GuardedDialog : public QDialog {
public:
    GuardedDialog() : guard(new WindowGuard(this, {})) {}
    void reject() override {
        if (!guard->holdClose()) {
            QDialog::reject();
        }
    }
    WindowGuard* guard;
};

void WindowGuardTest::dialogRejectHeld() {
    GuardedDialog dialog;
    dialog.show();
    dialog.guard->begin();
    dialog.reject();  // Escape
    QVERIFY(dialog.isVisible());
    dialog.guard->end();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(WindowGuardTest)
#include "test_window_guard.moc"
