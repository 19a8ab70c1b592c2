// The main window offscreen: enabling rules, connect and disconnect, a port that goes
// away, Clear, size limits, the keys of the menus, and the About box.

#include "app/MenuRules.h"
#include "app/TestForm.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "support/LinkFixture.h"
#include "support/SettingsSandbox.h"
#include "toolkit/Version.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test calls initTestCase once before the first test and init before each test function, so
// every test starts from a cleared settings store and no test reads values that an earlier one
// wrote.
class MainWindowTest : public QObject, protected SettingsSandbox {
    Q_OBJECT

private slots:
    void initTestCase() { setUpSettings(); }
    void init() { clearSettings(); }

    void updateMenus_data();
    void updateMenus();
    void connectAndDisconnect();
    void connectFailureKeepsConnect();
    void connectWithoutSelectionRefused();
    void portLostDisconnects();
    void clearActsOnTheActivePage();
    void sizeAndResizeLimits();
    void keyboard_data();
    void keyboard();
    void aboutBox();
};

// Each row sets the three shared flags that UpdateMenus reads, and gives the expected enabled
// state of fourteen controls as a string that updateMenus compares as a whole.
void MainWindowTest::updateMenus_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("loaded");
    // One digit per control, in this order: Commands, Execute Command, Read Firmware,
    // Read Fiscal Memory, Journal Support, Binary Read Journal, Load Script, Execute Script
    // (menu), Execute Script (button), Help, Clear, Connect, Save Log, Check Script.
    QTest::addColumn<QString>("enabled");
    // Idle example, digit by digit: Commands on, the next three off, Journal Support on, Binary
    // Read off, Load Script on, both Execute Script controls off, then Help, Clear, Connect and
    // Save Log on, and Check Script off.
    QTest::newRow("idle") << false << false << false << "10001010011110";
    // This row differs from idle only in the last digit, so a loaded script can be checked without
    // a connection.
    QTest::newRow("loaded, disconnected") << false << false << true << "10001010011111";
    QTest::newRow("connected, no script") << true << false << false << "11111110011110";
    QTest::newRow("connected and loaded") << true << false << true << "11111111111111";
    // During a run only Execute Command, Read Firmware, Read Fiscal Memory and Binary Read Journal
    // stay enabled. Clear, Connect and both Execute Script controls are off.
    QTest::newRow("running") << true << true << true << "01110100000000";
    // A run with no connection leaves every one of the fourteen controls disabled.
    QTest::newRow("running, disconnected") << false << true << true << "00000000000000";
}

void MainWindowTest::updateMenus() {
    QFETCH(bool, connected);
    QFETCH(bool, running);
    QFETCH(bool, loaded);
    QFETCH(QString, enabled);
    LinkFixture f;
    TTestForm form;
    // The globals are set by hand instead of through a real connect or run, so each combination is
    // reached directly before UpdateMenus applies the rules.
    Connected = connected;
    ScriptRunning = running;
    ScriptLoaded = loaded;
    form.UpdateMenus();
    // The order of this array must match the digit order described in updateMenus_data. A new
    // control needs a new digit in every row.
    const bool actual[] = {form.TestM->isEnabled(),         form.CommandM->isEnabled(),
                           form.ReadFirmwareM->isEnabled(), form.ReadFMemM->isEnabled(),
                           form.JournalM->isEnabled(),      form.ReadKlenBinM->isEnabled(),
                           form.LoadScriptM->isEnabled(),   form.RepeatM->isEnabled(),
                           form.ExecuteBt->isEnabled(),     form.HelpM->isEnabled(),
                           form.ClearBt->isEnabled(),       form.ConnectBt->isEnabled(),
                           form.SaveLogM->isEnabled(),      form.CheckScriptM->isEnabled()};
    QString got;
    for (bool on : actual) {
        got += on ? '1' : '0';
    }
    QCOMPARE(got, enabled);
    // In every row Save and Cancel stay disabled, whatever the three flags are.
    QVERIFY(!form.SaveM->isEnabled());
    QVERIFY(!form.CancelBt->isEnabled());
}

void MainWindowTest::connectAndDisconnect() {
    LinkFixture f;
    // The fixture's port is closed first, so the click below is what opens it.
    f.port.close();
    TTestForm form;
    form.show();
    // Replacing PortNames and refilling the combo makes index 1 select /dev/ttyTEST, which is the
    // path checked as opened below.
    PortNames = {"/dev/ttyS0", "/dev/ttyTEST"};
    form.PortNum->clear();
    form.PortNum->addItems(PortNames);
    form.PortNum->setCurrentIndex(1);
    // Speed index 7 gives 115200, as the openedBaud check shows.
    form.SpeedBox->setCurrentIndex(7);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(Connected);
    QCOMPARE(f.port.openedPath, QStringLiteral("/dev/ttyTEST"));
    QCOMPARE(f.port.openedBaud, 115200);
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("Disc&onnect"));
    // The lamp is bright green (0,255,0) while connected and dark green (0,128,0) after the
    // disconnect.
    QCOMPARE(form.Shape1->fill(), QColor(0, 255, 0));
    QVERIFY(form.CommandM->isEnabled());
    QCOMPARE(form.PortLb->text(), QStringLiteral("/dev/ttyTEST, 115200 bit/s"));

    // A speed chosen while connected waits for the next connect.
    form.SpeedBox->setCurrentIndex(0);
    // OpenPort returns true for 1200 while the port is open, yet the recorded baud stays 115200,
    // so the new speed does not reopen the port.
    QVERIFY(OpenPort(1, "1200"));
    QCOMPARE(f.port.openedBaud, 115200);

    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(!Connected);
    QVERIFY(!f.port.isOpen());
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("C&onnect"));
    QCOMPARE(form.Shape1->fill(), QColor(0, 128, 0));
    QCOMPARE(form.PortLb->text(), QStringLiteral("Not connected"));
    // Neither connecting nor disconnecting shows any message box.
    QVERIFY(f.tk.shown().empty());

    // Commands that need the printer tell the operator when disconnected.
    form.CommandMClick();
    QCOMPARE(f.tk.shownTexts(), QStringList{"Serial port not open"});
}

void MainWindowTest::connectFailureKeepsConnect() {
    LinkFixture f;
    f.port.close();
    // With failOpen set, the open fails: Connected stays false, the button keeps its Connect text,
    // and a single box titled Error is shown.
    f.port.failOpen = true;
    TTestForm form;
    form.show();
    form.PortNum->setCurrentIndex(0);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(!Connected);
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("C&onnect"));
    QCOMPARE(f.tk.shownTexts(), QStringList{"Can't open serial port"});
    QCOMPARE(f.tk.shown().front().title, QStringLiteral("Error"));
}

void MainWindowTest::connectWithoutSelectionRefused() {
    LinkFixture f;
    f.port.close();
    TTestForm form;
    form.show();
    form.PortNum->setCurrentIndex(-1);
    // The first click has no port selected (index -1). The second has a port but no speed (index
    // -1). Each click is refused with its own message, in that order, and the port is never
    // opened.
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    form.PortNum->setCurrentIndex(0);
    form.SpeedBox->setCurrentIndex(-1);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(!Connected);
    QVERIFY(!f.port.isOpen());
    QCOMPARE(f.tk.shown().size(), size_t(2));
    QVERIFY(f.tk.shown()[0].text.contains("No serial port selected"));
    QVERIFY(f.tk.shown()[1].text.contains("No line speed selected"));
}

// A port device that can vanish, as an adapter pulled out does.
class VanishingPort : public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    // The device is closed before the loss is reported, so the form handles the report with the
    // port already shut.
    void vanish() {
        close();
        reportLost("Input/output error");
    }
};

void MainWindowTest::portLostDisconnects() {
    LinkFixture f;
    VanishingPort port(f.tk);
    // The local VanishingPort replaces the fixture's device. It is swapped back at the end so that
    // nothing still points at it once it goes out of scope.
    InstallPortDevice(&port);
    TTestForm form;
    form.show();
    form.PortNum->setCurrentIndex(0);
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    QVERIFY(Connected);
    port.vanish();
    QVERIFY(!Connected);
    QCOMPARE(form.ConnectBt->text(), QStringLiteral("C&onnect"));
    QCOMPARE(f.tk.shown().size(), size_t(1));
    QVERIFY(f.tk.shown().front().text.contains("Input/output error"));
    // A loss outside a run reports the system error text but does not request a cancel.
    QVERIFY(!CancelRequested);

    // Lost during a script run: the run is stopped rather than failing line after line.
    QTest::mouseClick(form.ConnectBt, Qt::LeftButton);
    // Setting ScriptRunning by hand stands for a run in progress. It is reset below so the flag
    // does not stay set after the test.
    ScriptRunning = true;
    port.vanish();
    QVERIFY(CancelRequested);
    QVERIFY(f.tk.shown().back().text.contains("The script is stopped."));
    ScriptRunning = false;
    InstallPortDevice(&f.port);
}

void MainWindowTest::clearActsOnTheActivePage() {
    LinkFixture f;
    TTestForm form;
    form.show();
    form.ScrMemo->setPlainText("45,abc");
    form.FPData->setPlainText("-> 45,\"abc\"");
    // Clear empties only the page shown in MemoPages: index 0 is ScrMemo and index 1 is FPData.
    // The other page keeps its text.
    form.MemoPages->setCurrentIndex(0);
    QTest::mouseClick(form.ClearBt, Qt::LeftButton);
    QVERIFY(form.ScrMemo->toPlainText().isEmpty());
    QCOMPARE(form.FPData->toPlainText(), QStringLiteral("-> 45,\"abc\""));
    form.ScrMemo->setPlainText("45,abc");
    form.MemoPages->setCurrentIndex(1);
    QTest::mouseClick(form.ClearBt, Qt::LeftButton);
    QVERIFY(form.FPData->toPlainText().isEmpty());
    QCOMPARE(form.ScrMemo->toPlainText(), QStringLiteral("45,abc"));
}

void MainWindowTest::sizeAndResizeLimits() {
    // The initial size is 7/8 of the screen: 1280*7/8 = 1120 and 1024*7/8 = 896.
    QCOMPARE(InitialWindowSize(QSize(1280, 1024)), QSize(1120, 896));
    // With 697 as the first argument, the second must reach 714 and the third 320 before a resize
    // is allowed. One below either bound is refused.
    QVERIFY(!CanResize(697, 713, 500));
    QVERIFY(CanResize(697, 714, 500));
    QVERIFY(!CanResize(697, 900, 319));
    QVERIFY(CanResize(697, 900, 320));

    LinkFixture f;
    TTestForm form;
    form.show();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // 7/8 of the screen, unless the offscreen screen is too small for the controls.
    const QSize initial = InitialWindowSize(screen);
    QCOMPARE(form.height(), qMax(initial.height(), form.minimumHeight()));
    QCOMPARE(form.width(), qMax(initial.width(), form.minimumWidth()));
    // The expected title includes its trailing spaces and is compared exactly.
    QCOMPARE(form.windowTitle(), QStringLiteral("REZ VARIVU test QT-410        "));
    QCOMPARE(form.minimumHeight(), 320);
    const int clearRight = form.ClearBt->mapTo(&form, QPoint(0, 0)).x() + form.ClearBt->width();
    // The minimum width is the right edge of the Clear button, in window coordinates, plus 17
    // pixels.
    QCOMPARE(form.minimumWidth(), clearRight + 17);
}

// Every menu has a mnemonic, and the keys reach their commands.
void MainWindowTest::keyboard_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("keys");
    // Each row names an action by its member name. The hash in keyboard maps that name to the
    // form's pointer.
    QTest::newRow("load") << "LoadScriptM" << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("save") << "SaveM" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("run") << "RepeatM" << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("help") << "HelpM" << QKeySequence(Qt::Key_F1);
    QTest::newRow("quit") << "QuitM" << QKeySequence(Qt::CTRL | Qt::Key_Q);
}

void MainWindowTest::keyboard() {
    QFETCH(QString, action);
    QFETCH(QKeySequence, keys);
    LinkFixture f;
    TTestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QHash<QString, QAction*> actions = {{"LoadScriptM", form.LoadScriptM},
                                              {"SaveM", form.SaveM},
                                              {"RepeatM", form.RepeatM},
                                              {"HelpM", form.HelpM},
                                              {"QuitM", form.QuitM}};
    QAction* target = actions.value(action);
    QCOMPARE(target->shortcut(), keys);
    // Every visible top-level menu needs an '&' mnemonic. Items are checked in every menu, hidden
    // or not, and only separators are exempt.
    for (QAction* menu : form.menuBar()->actions()) {
        if (menu->isVisible()) {
            QVERIFY2(menu->text().contains('&'), qPrintable(menu->text()));
        }
        for (QAction* item : menu->menu() ? menu->menu()->actions() : QList<QAction*>{}) {
            QVERIFY2(item->isSeparator() || item->text().contains('&'), qPrintable(item->text()));
        }
    }
    // The key press reaches the command: Help writes the syntax, Quit closes, and the
    // others are seen triggered (enabled for the test).
    target->setEnabled(true);
    QSignalSpy triggered(target, &QAction::triggered);
    QTest::keySequence(&form, keys);
    // Exactly one trigger per key sequence. Quit must also hide the form.
    QCOMPARE(triggered.size(), 1);
    if (action == "QuitM") {
        QVERIFY(!form.isVisible());
    }
}

// The About box names the version, opens without holding up the caller (a run goes on
// meanwhile), opens once however often it is asked for, and leaves the caption alone.
void MainWindowTest::aboutBox() {
    LinkFixture f;
    TTestForm form;
    form.show();
    const QString caption = form.windowTitle();
    // About stays enabled during a run, as UpdateMenus leaves it.
    ScriptRunning = true;
    form.UpdateMenus();
    QVERIFY(form.AboutM->isEnabled());
    form.AboutM->trigger();
    // Two triggers still yield a single QMessageBox child. Both calls return with the box visible,
    // so it does not block the caller.
    form.AboutM->trigger();
    ScriptRunning = false;
    const QList<QMessageBox*> boxes = form.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first()->isVisible());
    // The box text begins with the tool name, the version from VersionText and a newline.
    QVERIFY(boxes.first()->text().startsWith(
        QStringLiteral("Tarvik %1\n").arg(QLatin1String(toolkit::VersionText()))));
    QCOMPARE(form.windowTitle(), caption);
    boxes.first()->accept();
    // The box leaves the form's children only after events are processed, so QTRY_VERIFY polls
    // instead of checking once.
    QTRY_VERIFY(form.findChildren<QMessageBox*>().isEmpty());
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
