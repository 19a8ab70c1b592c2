// Every window can be driven from the keyboard and read by a screen reader: each control
// that takes the focus has an accessible name, each button has a mnemonic of its own within
// its window, the unsaved-script question's answers have theirs, and the control with the
// focus is plainly marked.

#include "app/CommandFrm.h"
#include "app/StationForm.h"
#include "app/TestForm.h"
#include "app/Windows.h"
#include "journal/Journal.h"
#include "journal/JournalAuditForm.h"
#include "link/StatusDlg.h"
#include "readers/DumpForms.h"
#include "readers/ReadKlenBin.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "support/ScriptedToolkit.h"
#include "toolkit/FocusStyle.h"
#include "toolkit/WidgetToolkit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window under test and how it is called in messages.
struct Window {
    QString name;
    QWidget* widget;
};

QString Describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// The controls of `window` that take the focus (popups of combo boxes are windows of their
// own and are left out).
QList<QWidget*> FocusableControls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() == window && w->focusPolicy() != Qt::NoFocus && !w->focusProxy()) {
            controls << w;
        }
    }
    return controls;
}

// The Alt+letter keys of what is shown in `window` now: its buttons, labels with a buddy
// and the menu bar's menus; `missing` gets each visible push button without one.
QMultiMap<QKeySequence, QString> Mnemonics(QWidget* window, QStringList* missing) {
    QMultiMap<QKeySequence, QString> keys;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->window() != window || !button->isVisibleTo(window) ||
            button->text().isEmpty()) {
            continue;
        }
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        if (!key.isEmpty()) {
            keys.insert(key, button->text());
        } else if (qobject_cast<QPushButton*>(button)) {
            *missing << button->text();
        }
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QKeySequence key = QKeySequence::mnemonic(label->text());
        if (label->buddy() && label->isVisibleTo(window) && !key.isEmpty()) {
            keys.insert(key, label->text());
        }
    }
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        for (QAction* action : main->menuBar()->actions()) {
            const QKeySequence key = QKeySequence::mnemonic(action->text());
            if (!key.isEmpty()) {
                keys.insert(key, action->text());
            }
        }
    }
    return keys;
}

// Problems with the mnemonics shown in `window` now, "" when there are none.
QString MnemonicProblems(const Window& window) {
    QStringList missing;
    const QMultiMap<QKeySequence, QString> keys = Mnemonics(window.widget, &missing);
    QStringList problems;
    for (const QString& text : missing) {
        problems << QStringLiteral("%1: button \"%2\" has no mnemonic").arg(window.name, text);
    }
    for (const QKeySequence& key : keys.uniqueKeys()) {
        if (keys.count(key) > 1) {
            problems << QStringLiteral("%1: %2 for %3")
                            .arg(window.name, key.toString(),
                                 QStringList(keys.values(key)).join(QStringLiteral(", ")));
        }
    }
    return problems.join(QLatin1Char('\n'));
}

}  // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        toolkit::install(&tk_);
        ScriptRunning = false;
        Connected = false;
        CreateWindows();
        // The audit window is made by the journal window when it is first asked for.
        audit_ = new TJournalAuditForm(JournalForm);
        // The station window is made by the main window when the station starts.
        station_ = new TStationForm(TestForm, TestForm);
    }
    void cleanup() {
        DestroyWindows();
        audit_ = nullptr;
        station_ = nullptr;
        ScriptRunning = false;
    }

    void everyFocusableControlIsNamed();
    void everyButtonHasItsOwnMnemonic();
    void unsavedScriptQuestionHasMnemonics();
    void focusIsPlainlyMarked_data();
    void focusIsPlainlyMarked();

private:
    QList<Window> windows() const {
        return {{QStringLiteral("main window"), TestForm},
                {QStringLiteral("command window"), CommandFrm},
                {QStringLiteral("status window"), StatusDlg},
                {QStringLiteral("code memory window"), CodeForm},
                {QStringLiteral("fiscal memory window"), MemForm},
                {QStringLiteral("journal window"), JournalForm},
                {QStringLiteral("binary journal window"), ReadKlenFrm},
                {QStringLiteral("audit window"), audit_},
                {QStringLiteral("station window"), station_}};
    }

    toolkit::ScriptedToolkit tk_;
    TJournalAuditForm* audit_ = nullptr;
    TStationForm* station_ = nullptr;
};

void KeyboardAccessTest::everyFocusableControlIsNamed() {
    QStringList unnamed;
    int controls = 0;
    for (const Window& window : windows()) {
        for (QWidget* control : FocusableControls(window.widget)) {
            ++controls;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
                unnamed << window.name + QStringLiteral(": ") + Describe(control);
            }
        }
    }
    QVERIFY(controls > 40);
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("\n") + unnamed.join('\n')));
}

void KeyboardAccessTest::everyButtonHasItsOwnMnemonic() {
    // The status window shows other buttons while a script runs: both states are checked.
    QStringList problems;
    for (const bool running : {false, true}) {
        ScriptRunning = running;
        StatusDlg->show();
        for (const Window& window : windows()) {
            problems << MnemonicProblems(window);
        }
        StatusDlg->hide();
    }
    problems.removeAll(QString());
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("\n") + problems.join('\n')));
}

void KeyboardAccessTest::unsavedScriptQuestionHasMnemonics() {
    toolkit::WidgetToolkit widgets;
    QStringList texts;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton* button : box->buttons()) {
            texts << button->text();
        }
        box->button(QMessageBox::Cancel)->click();
    });
    const toolkit::Answer answer =
        widgets.messageBox(QStringLiteral("Save changes?"), QStringLiteral("Tarvik"),
                           toolkit::Buttons::SaveDiscardCancel);
    QCOMPARE(answer, toolkit::Answer::Cancel);
    texts.sort();
    QCOMPARE(texts, (QStringList{"&Cancel", "&Discard", "&Save"}));
}

void KeyboardAccessTest::focusIsPlainlyMarked_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"button", "check box", "line edit", "combo box", "text view"}) {
        QTest::newRow(kind) << QString::fromLatin1(kind);
    }
}

void KeyboardAccessTest::focusIsPlainlyMarked() {
    QFETCH(QString, kind);
    toolkit::FocusStyle style;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QWidget* control = nullptr;
    if (kind == QLatin1String("button")) {
        control = new QPushButton(QStringLiteral("&Read"));
    } else if (kind == QLatin1String("check box")) {
        control = new QCheckBox(QStringLiteral("S&mall"));
    } else if (kind == QLatin1String("line edit")) {
        control = new QLineEdit(QStringLiteral("all"));
    } else if (kind == QLatin1String("combo box")) {
        auto* box = new QComboBox;
        box->addItems({QStringLiteral("9600"), QStringLiteral("115200")});
        control = box;
    } else {
        control = new QPlainTextEdit(QStringLiteral("text"));
    }
    auto* other = new QPushButton(QStringLiteral("&Other"));
    layout->addWidget(control);
    layout->addWidget(other);
    for (QWidget* w : QList<QWidget*>{&window, control, other}) {
        w->setStyle(&style);
    }
    for (QWidget* w : control->findChildren<QWidget*>()) {
        w->setStyle(&style);
    }
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const QColor highlight = control->palette().color(QPalette::Active, QPalette::Highlight);
    // The left edge, halfway down, and one pixel in: inside the two-pixel frame.
    auto edgeColours = [&] {
        const QImage image = control->grab().toImage();
        const int y = image.height() / 2;
        return QList<QColor>{image.pixelColor(0, y), image.pixelColor(1, y)};
    };
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    const QList<QColor> unfocused = edgeColours();
    QVERIFY(unfocused[0] != highlight || unfocused[1] != highlight);

    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    const QList<QColor> focused = edgeColours();
    QCOMPARE(focused[0], highlight);
    QCOMPARE(focused[1], highlight);
}

QTEST_MAIN(KeyboardAccessTest)
#include "test_keyboard_access.moc"
