// The status dialog: which box shows which bit, the caption and the buttons with and
// without a script running, what the buttons hand back, and clicks on the boxes undone.

#include "link/LinkState.h"
#include "link/StatusBits.h"
#include "link/StatusDlg.h"
#include "state/AppState.h"
#include "support/ModalWatcher.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

// Each slot builds its own TStatusDlg over shared globals: StatusBytes, ErrorFlags, ScriptRunning,
// RetryRequested and CancelRequested. init runs before every slot, so no slot depends on what an
// earlier row set.
class StatusDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void boxesShowTheirBits_data();
    void boxesShowTheirBits();
    void layoutAndCaptions();
    void buttons_data();
    void buttons();
    void buttonActions_data();
    void buttonActions();
    void clickOnStatusBoxUndone();
};

namespace {

// Scans every QCheckBox child, including Status_Timeout and Status_Protocol. It sorts the names so
// that comparisons do not depend on the order findChildren returns.
QStringList Ticked(const TStatusDlg& dialog) {
    QStringList names;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        if (box->isChecked()) {
            names << box->objectName();
        }
    }
    names.sort();
    return names;
}

// Copies exactly six bytes, so the argument must hold at least six; every call here passes six.
void SetStatus(const QByteArray& bytes) {
    std::memcpy(StatusBytes, bytes.constData(), 6);
}

}  // namespace

// Resets link and application state before every test function and every data row, so a
// ScriptRunning or ErrorFlags value left by one row does not reach the next.
void StatusDialogTest::init() {
    ResetLinkState();
    ResetAppState();
}

void StatusDialogTest::boxesShowTheirBits_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<quint32>("errorFlags");
    QTest::addColumn<QStringList>("ticked");
    // Every byte has only bit 7 set, and the expected list is empty: bit 7 has no box in any byte.
    const QByteArray clear(6, char(0x80));
    QTest::newRow("bit 7 only") << clear << 0u << QStringList();
    QTest::newRow("S0 0x40 cover open")
        << QByteArray::fromHex("c08080808080") << 0u << QStringList{"Status06"};
    // A bit the table gives no box must tick nothing rather than some neighbouring box.
    QTest::newRow("S1 0x04 has no box")
        << QByteArray::fromHex("808480808080") << 0u << QStringList();
    QTest::newRow("S2 0x04 control tape")
        << QByteArray::fromHex("808084808080") << 0u << QStringList{"Status22"};
    // All-zero status bytes tick no status box, so only the timeout flag shows.
    QTest::newRow("timeout") << QByteArray(6, '\0') << ErrNoResponse
                             << QStringList{"Status_Timeout"};
    QTest::newRow("protocol error") << clear << ErrProtocol << QStringList{"Status_Protocol"};
    // Every bit set: each box once, the boxes of S0.4 and S3 do not exist.
    QStringList all;
    // Builds the expected names from the table: an entry with byteIndex 2 and bit 2 gives
    // "Status22". Entries with a null caption are skipped. The timeout and protocol boxes stay out
    // because this row's errorFlags is 0.
    for (int k = 0; k < StatusBitCount; ++k) {
        if (StatusBitTable[k].caption) {
            all << QStringLiteral("Status%1%2")
                       .arg(StatusBitTable[k].byteIndex)
                       .arg(StatusBitTable[k].bit);
        }
    }
    all.sort();
    QTest::newRow("every bit") << QByteArray(6, char(0xFF)) << 0u << all;
}

void StatusDialogTest::boxesShowTheirBits() {
    QFETCH(QByteArray, status);
    QFETCH(quint32, errorFlags);
    QFETCH(QStringList, ticked);
    TStatusDlg dialog;
    // Shown once with everything set, so the second showing must also clear boxes.
    SetStatus(QByteArray(6, char(0xFF)));
    // Both error flags are set as well, so the second showing must also untick the timeout and
    // protocol boxes.
    ErrorFlags = ErrNoResponse | ErrProtocol;
    dialog.show();
    dialog.hide();
    SetStatus(status);
    ErrorFlags = errorFlags;
    dialog.show();
    QCOMPARE(Ticked(dialog), ticked);
}

void StatusDialogTest::layoutAndCaptions() {
    TStatusDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Fiscal printer status bits"));
    // The geometry and the font pixel size are fixed values, not taken from the platform.
    QCOMPARE(dialog.size(), QSize(541, 388));
    QCOMPARE(dialog.font().pixelSize(), 13);

    // Top-to-bottom order of each column: 14 names on the left, 13 on the right. Their sum must
    // equal the number of check boxes, so the dialog has no extra box.
    const QStringList left = {"Status05", "Status02", "Status01", "Status00",      "Status14",
                              "Status11", "Status10", "Status20", "Status22",      "Status45",
                              "Status44", "Status40", "Status50", "Status_Timeout"};
    const QStringList right = {"Status23", "Status25", "Status15",       "Status21", "Status24",
                               "Status03", "Status06", "Status51",       "Status55", "Status54",
                               "Status53", "Status43", "Status_Protocol"};
    QCOMPARE(dialog.findChildren<QCheckBox*>().size(), left.size() + right.size());
    // Within a column, every box shares the x of the column's first box, and y rises strictly in
    // the listed order.
    for (const QStringList& column : {left, right}) {
        int lastY = -1;
        for (const QString& name : column) {
            const auto* box = dialog.findChild<QCheckBox*>(name);
            QVERIFY2(box, qPrintable(name));
            QCOMPARE(box->x(), dialog.findChild<QCheckBox*>(column.front())->x());
            QVERIFY2(box->y() > lastY, qPrintable(name));
            lastY = box->y();
        }
    }
    // The right column lies right of the left one, and the two error boxes share the bottom row.
    QVERIFY(dialog.findChild<QCheckBox*>("Status23")->x() > dialog.Status_Timeout->x());
    QCOMPARE(dialog.Status_Protocol->y(), dialog.Status_Timeout->y());

    // Captions from the status bit table; the four red ones.
    for (int k = 0; k < StatusBitCount; ++k) {
        const StatusBit& b = StatusBitTable[k];
        // StatusBox returns nullptr exactly where the table entry has no caption.
        QCheckBox* box = dialog.StatusBox(b.byteIndex, b.bit);
        QCOMPARE(box != nullptr, b.caption != nullptr);
        if (box) {
            QCOMPARE(box->text(), QString::fromUtf8(b.caption));
        }
    }
    QCOMPARE(dialog.StatusBox(2, 2)->text(), QStringLiteral("Край на контролна лента"));
    QCOMPARE(dialog.Status_Timeout->text(), QStringLiteral("No printer response"));
    QCOMPARE(dialog.Status_Protocol->text(), QStringLiteral("Protocol error"));
    QStringList red;
    // Every box is either pure red or black. The sorted red names must be exactly these four.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        if (box->palette().color(QPalette::WindowText) == QColor(255, 0, 0)) {
            red << box->objectName();
        } else {
            QCOMPARE(box->palette().color(QPalette::WindowText), QColor(Qt::black));
        }
    }
    red.sort();
    QCOMPARE(red, (QStringList{"Status05", "Status45", "Status_Protocol", "Status_Timeout"}));
}

void StatusDialogTest::buttons_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("shown");  // captions of the visible buttons, left to right
    QTest::newRow("no script") << false << QStringList{"&Cancel"};
    QTest::newRow("script running") << true << QStringList{"&Repeat", "S&kip", "&Cancel"};
}

void StatusDialogTest::buttons() {
    QFETCH(bool, running);
    QFETCH(QStringList, shown);
    TStatusDlg dialog;
    // Before the first showing, CancelBt reads "C&lose"; showing the dialog replaces that caption.
    QCOMPARE(dialog.CancelBt->text(), QStringLiteral("C&lose"));  // until first shown
    // The other state first: each showing sets the buttons afresh.
    ScriptRunning = !running;
    dialog.show();
    dialog.hide();
    ScriptRunning = running;
    dialog.show();
    QStringList captions;
    // The fixed order RepeatBt, CancelBt, StopBt sets the expected left-to-right list. With a
    // script running, CancelBt carries "S&kip" and StopBt carries "&Cancel".
    for (QPushButton* button : {dialog.RepeatBt, dialog.CancelBt, dialog.StopBt}) {
        if (button->isVisible()) {
            captions << button->text();
        }
    }
    QCOMPARE(captions, shown);
}

void StatusDialogTest::buttonActions_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("cancel");
    // Maps each row to its button's object name: Skip is CancelBt and Cancel is StopBt. Only
    // Repeat sets RetryRequested, only Cancel sets CancelRequested, and Skip sets neither.
    QTest::newRow("Repeat") << "RepeatBt" << true << false;
    QTest::newRow("Skip") << "CancelBt" << false << false;
    QTest::newRow("Cancel") << "StopBt" << false << true;
}

void StatusDialogTest::buttonActions() {
    QFETCH(QString, button);
    QFETCH(bool, retry);
    QFETCH(bool, cancel);
    TStatusDlg dialog;
    ScriptRunning = true;
    bool closedByButton = false;
    // Runs once the dialog is shown modally. It clicks the named button, then checks that the
    // click alone hid the dialog.
    ModalWatcher watcher([&](QDialog* shown) {
        QTest::mouseClick(shown->findChild<QPushButton*>(button), Qt::LeftButton);
        closedByButton = !shown->isVisible();
    });
    // All three buttons end exec with Rejected, so a caller tells them apart only by
    // RetryRequested and CancelRequested.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(watcher.shown(), 1);
    QVERIFY(closedByButton);
    QCOMPARE(RetryRequested, retry);
    QCOMPARE(CancelRequested, cancel);
}

// A click toggles a status box; the dialog puts it back at once, and the box stays an
// ordinary enabled check box.
void StatusDialogTest::clickOnStatusBoxUndone() {
    SetStatus(QByteArray::fromHex("a08080808080"));  // "Common error" only
    TStatusDlg dialog;
    dialog.show();
    // Byte 0, bit 0 starts unticked and byte 0, bit 5 starts ticked. Two toggles of syntax (a
    // click and a Space) and one of common must each be undone at once. Disabling the boxes
    // instead would fail the isEnabled check.
    QCheckBox* syntax = dialog.StatusBox(0, 0);
    QCheckBox* common = dialog.StatusBox(0, 5);
    QTest::mouseClick(syntax, Qt::LeftButton);
    QTest::mouseClick(common, Qt::LeftButton);
    syntax->setFocus();
    QTest::keyClick(syntax, Qt::Key_Space);
    QVERIFY(!syntax->isChecked());
    QVERIFY(common->isChecked());
    QVERIFY(syntax->isEnabled());
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(StatusDialogTest)
#include "test_status_dialog.moc"
