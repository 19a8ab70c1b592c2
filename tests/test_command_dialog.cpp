// The execute-command dialog against the simulated printer over a pseudo-terminal: what
// is refused, what goes on the wire, what the dialog and the log show; and, on a
// scripted port with the test clock, the time panels.

#include "app/CommandFrm.h"
#include "app/CommandLogic.h"
#include "app/TestForm.h"
#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "link/StatusDlg.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "support/LinkFixture.h"
#include "support/ModalWatcher.h"
#include "support/SimLink.h"
#include "support/When.h"
#include "toolkit/Cp1251.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <functional>

namespace {

// The main window, the command dialog and the status dialog, in their globals.
struct Windows {
    // The destructor nulls the globals first, and only then are these members destroyed, in
    // reverse order with the form last.
    TTestForm form;
    TCommandFrm command;
    TStatusDlg status;

    // Publishes each window through its global pointer, so code that reaches the windows through
    // the globals finds these instances.
    Windows() {
        TestForm = &form;
        CommandFrm = &command;
        StatusDlg = &status;
    }
    ~Windows() {
        StatusDlg = nullptr;
        CommandFrm = nullptr;
        TestForm = nullptr;
    }

    // Tests check results right after this returns, so the whole exchange has run by then.
    void execute(const QString& commandText, const QString& data) {
        command.CmdBox->setText(commandText);
        command.DataBox->setText(data);
        QTest::mouseClick(command.ExecuteBt, Qt::LeftButton);
    }
    QString logLine(int k) const { return form.FPData->lineText(k); }
    int logLines() const { return form.FPData->lineCount(); }
    // Flushes the view, then moves one character into block k, because charFormat gives the format
    // of the character before the cursor, which here is the line's first character.
    QColor logColour(int k) const {
        form.FPData->flush();
        QTextCursor at(form.FPData->document()->findBlockByNumber(k));
        at.movePosition(QTextCursor::NextCharacter);
        return at.charFormat().foreground().color();
    }
};

}  // namespace

// Each test gets a fresh simulated link and fresh windows from init. Cleanup drops the windows
// before the link, so the globals are cleared before the port closes and the toolkit is
// uninstalled.
class CommandDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandNumber_data();
    void commandNumber();
    void dataSentAndLogged_data();
    void dataSentAndLogged();
    void dataTooLongRefused();
    void prepareCommand_data();
    void prepareCommand();
    void statusShownAndLogged();
    void printerDoesNotAnswer();
    void failureShowsNoEarlierAnswer_data();
    void failureShowsNoEarlierAnswer();
    void closeDuringEndlessWaitBytes();
    void yesSendsAgain();
    void dataRefused_data();
    void dataRefused();
    void elapsedTimePanels();
    void executeCommandMenu();

private:
    // Owns the simulator and the scripted toolkit. sim_ and tk_ point into it and are valid only
    // while it lives.
    std::unique_ptr<SimLink> link_;
    fpsim::Simulator* sim_ = nullptr;
    toolkit::ScriptedToolkit* tk_ = nullptr;
    std::unique_ptr<Windows> w_;
};

// Connected is set directly rather than through the Connect button. A failed open ends init with
// the simulator's error text.
void CommandDialogTest::init() {
    link_ = std::make_unique<SimLink>();
    sim_ = &link_->sim;
    tk_ = &link_->tk;
    QString error;
    QVERIFY2(link_->open(QStringLiteral("9600"), &error), qPrintable(error));
    Connected = true;
    w_ = std::make_unique<Windows>();
    w_->command.show();
}

void CommandDialogTest::cleanup() {
    w_.reset();
    link_.reset();
}

// Numbers 32 to 148 are accepted. Leading blanks and a sign are skipped and trailing letters
// ignored, so "74abc" sends 74, while no digits or a value past int range is refused.
void CommandDialogTest::commandNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sent");  // -1: refused
    QTest::newRow("31") << "31" << -1;
    QTest::newRow("149") << "149" << -1;
    QTest::newRow("32") << "32" << 32;
    QTest::newRow("148") << "148" << 148;
    QTest::newRow("74abc") << "74abc" << 74;
    QTest::newRow("blanks and sign") << "  +45" << 45;
    QTest::newRow("no digits") << "abc" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("beyond int") << "99999999999" << -1;
}

void CommandDialogTest::commandNumber() {
    QFETCH(QString, typed);
    QFETCH(int, sent);
    // A refused number must leave this text as it was, so it is preset to something recognisable.
    w_->command.AnswerBox->setText("earlier answer");
    w_->execute(typed, "xy");
    if (sent < 0) {
        QCOMPARE(tk_->shownTexts(), QStringList{"Invalid command number"});
        QCOMPARE(tk_->shown().front().title, QStringLiteral("Error"));
        QCOMPARE(sim_->requestCount(), 0);
        QCOMPARE(w_->logLines(), 0);
        QCOMPARE(w_->command.AnswerBox->text(), QStringLiteral("earlier answer"));
        // No exchange has happened since the dialog was shown, so Status stays disabled.
        QVERIFY(!w_->command.StatusBt->isEnabled());
    } else {
        QVERIFY(tk_->shown().empty());
        QCOMPARE(sim_->requestCount(), 1);
        // Byte 3 of the request carries the command number. The cast through uint8_t keeps 148
        // from reading as a negative char.
        QCOMPARE(int(std::uint8_t(sim_->lastRequest().at(3))), sent);
        QCOMPARE(w_->logLine(0), QStringLiteral("-> %1,\"xy\"").arg(sent));
    }
}

// Only \t and \n are escapes, and a backslash before anything else is sent as is. So typed
// backslash, backslash, t sends one backslash and then a tab, and Cyrillic goes out in
// Windows-1251.
void CommandDialogTest::dataSentAndLogged_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("tab") << "a\\tb" << QByteArray("a\tb");
    QTest::newRow("line feed") << "a\\nb" << QByteArray("a\nb");
    QTest::newRow("trailing backslash") << "abc\\" << QByteArray("abc\\");
    QTest::newRow("backslash before t") << "\\\\t" << QByteArray("\\\t");
    QTest::newRow("other escape kept") << "\\x" << QByteArray("\\x");
    QTest::newRow("Cyrillic") << QStringLiteral("Край") << QByteArray("\xCA\xF0\xE0\xE9");
}

void CommandDialogTest::dataSentAndLogged() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, wire);
    w_->execute("45", typed);
    QCOMPARE(sim_->lastRequestData(), wire);
    // The log keeps the typed text with its escapes unexpanded.
    QCOMPARE(w_->logLine(0), "-> 45,\"" + typed + "\"");
    QCOMPARE(w_->logColour(0), QColor(Qt::blue));
    // The answer box shows the returned bytes decoded, so encoding it again gives the wire bytes
    // back.
    QCOMPARE(ToCp1251(w_->command.AnswerBox->text()), wire);  // the simulator echoes
    // Sending leaves the data field as typed.
    QCOMPARE(w_->command.DataBox->text(), typed);
}

void CommandDialogTest::dataTooLongRefused() {
    // The prepareCommand rows show 219 bytes pass and 220 are refused, and the message must name
    // that limit.
    const QString typed(MaxRequestData + 1, 'x');
    w_->execute("45", typed);
    QCOMPARE(tk_->shown().size(), size_t(1));
    QVERIFY(tk_->shown().front().text.contains("Data too long"));
    QVERIFY(tk_->shown().front().text.contains("219"));
    QCOMPARE(sim_->requestCount(), 0);
    QCOMPARE(w_->logLines(), 0);
    QCOMPARE(w_->command.DataBox->text(), typed);
    // A refusal leaves Execute enabled so the operator can correct the data and send again.
    QVERIFY(w_->command.ExecuteBt->isEnabled());
}

// The checks before sending: the number first, then the length of the data as sent.
void CommandDialogTest::prepareCommand_data() {
    QTest::addColumn<QByteArray>("commandText");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("sentLength");
    const auto none = int(CommandRefusal::None);
    const auto tooLong = int(CommandRefusal::DataTooLong);
    QTest::newRow("219") << QByteArray("45") << QByteArray(219, 'x') << none << 219;
    QTest::newRow("220") << QByteArray("45") << QByteArray(220, 'x') << tooLong << 220;
    // 212 plain characters plus seven typed \t pairs make 226 typed characters but only 219 bytes,
    // so the limit applies to the expanded data.
    QTest::newRow("226 typed, 219 sent")
        << QByteArray("45") << QByteArray(212, 'x') + QByteArray("\\t").repeated(7) << none << 219;
    // The number is checked before the data, so 300 bytes still give BadNumber, and nothing is
    // prepared, hence size 0.
    QTest::newRow("bad number first")
        << QByteArray("31") << QByteArray(300, 'x') << int(CommandRefusal::BadNumber) << 0;
}

void CommandDialogTest::prepareCommand() {
    QFETCH(QByteArray, commandText);
    QFETCH(QByteArray, raw);
    QFETCH(int, refusal);
    QFETCH(int, sentLength);
    // PrepareCommand is called directly, without the dialog or the port. rawData must come back
    // equal to the input in every row.
    const CommandRequest request = PrepareCommand(commandText, raw);
    QCOMPARE(int(request.refusal), refusal);
    QCOMPARE(int(request.data.size()), sentLength);
    QCOMPARE(request.rawData, raw);
}

void CommandDialogTest::statusShownAndLogged() {
    QVERIFY(!w_->command.StatusBt->isEnabled());
    sim_->setStatusBit(0, 6, true);  // cover open
    sim_->setStatusBit(1, 3, true);  // a bit with no meaning here
    w_->execute("45", "xy");

    // The panel shows byte 0 as 00 although bit 6 is set, and byte 1 as 08. The log line below
    // carries the raw bytes with bit 7 set.
    QCOMPARE(w_->command.StatusTxt->text(), QStringLiteral("00 08 00 00 00 00 "));
    QCOMPARE(w_->logLine(1), QStringLiteral("<- [C0,88,80,80,80,80](0,0),\"xy\""));
    // Green marks the answer when the common error bit is clear.
    QCOMPARE(w_->logColour(1), QColor(0, 128, 0));
    // A timing line and then a blank separator follow the response, so one exchange takes four log
    // lines.
    QVERIFY(w_->logLine(2).startsWith("Command execution time "));
    QVERIFY(w_->logLine(2).endsWith(" seconds"));
    QCOMPARE(w_->logColour(2), QColor(Qt::black));
    QCOMPARE(w_->logLine(3), QString());
    QCOMPARE(w_->logLines(), 4);
    QVERIFY(w_->command.TimePn->text().startsWith("Execution time: "));
    // The main window's panel repeats the timing line without its 23-character "Command execution
    // time " prefix.
    QCOMPARE(w_->form.TimerPn->text(), w_->logLine(2).mid(23));
    // After a completed exchange, Status becomes available and the controls disabled during it are
    // enabled again.
    QVERIFY(w_->command.StatusBt->isEnabled());
    QVERIFY(w_->command.ExecuteBt->isEnabled());
    QVERIFY(w_->form.ConnectBt->isEnabled());

    // The printer's common error makes the response line red.
    sim_->setStatusBit(0, 5, true);
    w_->execute("45", "");
    QCOMPARE(w_->logLine(5), QStringLiteral("<- [E0,88,80,80,80,80](0,0),\"\""));
    QCOMPARE(w_->logColour(5), QColor(255, 0, 0));

    // Status shows the last exchange in the status dialog.
    QStringList ticked;
    // Records the object names of the ticked boxes in each modal dialog it sees shown. shown()
    // counts those dialogs.
    ModalWatcher watcher([&](QDialog* shown) {
        for (QCheckBox* box : shown->findChildren<QCheckBox*>()) {
            if (box->isChecked()) {
                ticked << box->objectName();
            }
        }
    });
    QTest::mouseClick(w_->command.StatusBt, Qt::LeftButton);
    QCOMPARE(watcher.shown(), 1);
    // Sorting makes the comparison independent of the order of the children.
    ticked.sort();
    QCOMPARE(ticked, (QStringList{"Status05", "Status06"}));

    // Each showing starts with Status disabled; the fields keep what was typed.
    w_->command.hide();
    w_->command.show();
    QVERIFY(!w_->command.StatusBt->isEnabled());
    QCOMPARE(w_->command.CmdBox->text(), QStringLiteral("45"));
}

void CommandDialogTest::printerDoesNotAnswer() {
    sim_->setFault(fpsim::Fault::NoAnswer, 2);
    w_->command.StatusTxt->setText("old");
    QStringList busy;
    bool stayedOpen = false;
    // Runs when the retry question is shown, while the exchange is still in progress. With no
    // queued answer, the question gets No, as the later checks show.
    tk_->setOnMessage([&] {
        for (QWidget* control : {static_cast<QWidget*>(w_->command.ExecuteBt),
                                 static_cast<QWidget*>(w_->command.StatusBt),
                                 static_cast<QWidget*>(w_->form.ConnectBt)}) {
            busy << (control->isEnabled() ? "enabled" : "disabled");
        }
        busy << w_->command.StatusTxt->text();
        // Closing the dialog now waits until the command has finished.
        w_->command.reject();
        stayedOpen = w_->command.isVisible();
    });
    w_->execute("74", "");

    QCOMPARE(tk_->shownTexts(), QStringList{"No printer serponse. Retry?"});
    // While the question is up, all three controls are disabled and the status text is blank.
    QCOMPARE(busy, (QStringList{"disabled", "disabled", "disabled", ""}));
    QVERIFY(stayedOpen);
    // No answer arrived, so the response line carries an all-zero status.
    QCOMPARE(w_->logLine(1), QStringLiteral("<- [00,00,00,00,00,00](2,0),\"\""));
    // No valid answer: the line is red, its text as always.
    QCOMPARE(w_->logColour(1), QColor(255, 0, 0));
    QCOMPARE(w_->command.StatusTxt->text(), QStringLiteral("00 00 00 00 00 00 "));
    QVERIFY(w_->command.ExecuteBt->isEnabled());
    QVERIFY(w_->form.ConnectBt->isEnabled());
    // The close held off during the command takes effect once it ends.
    QVERIFY(!w_->command.isVisible());
    // The No leaves no retry pending.
    QVERIFY(!RetryRequested);

    // After the No, the status dialog shows only "No printer response".
    QStringList ticked;
    ModalWatcher watcher([&](QDialog* shown) {
        for (QCheckBox* box : shown->findChildren<QCheckBox*>()) {
            if (box->isChecked()) {
                ticked << box->objectName();
            }
        }
    });
    ShowStatusDialog();
    QCOMPARE(watcher.shown(), 1);
    // Only Status_Timeout is ticked.
    QCOMPARE(ticked, QStringList{"Status_Timeout"});
}

// A command that brings no answer of its own shows and logs none: never the data and
// status of the command before it.
void CommandDialogTest::failureShowsNoEarlierAnswer_data() {
    QTest::addColumn<bool>("portClosed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("response");
    // The first bracketed number differs between the rows: 2 when the printer is silent, 0 when
    // the port is closed.
    QTest::newRow("no answer") << false << "No printer serponse. Retry?"
                               << "<- [00,00,00,00,00,00](2,0),\"\"";
    QTest::newRow("port closed") << true << "Serial port not open"
                                 << "<- [00,00,00,00,00,00](0,0),\"\"";
}

void CommandDialogTest::failureShowsNoEarlierAnswer() {
    QFETCH(bool, portClosed);
    QFETCH(QString, message);
    QFETCH(QString, response);
    // A status bit gives the first answer a non-zero status, so a stale status left in the panel
    // would show.
    sim_->setStatusBit(1, 3, true);
    w_->execute("45", "N 0001");
    QCOMPARE(w_->command.AnswerBox->text(), QStringLiteral("N 0001"));
    QCOMPARE(w_->logLine(1), QStringLiteral("<- [80,88,80,80,80,80](0,0),\"N 0001\""));

    // Closing the port is a second way to get no answer.
    if (portClosed) {
        ClosePort();
    } else {
        sim_->setFault(fpsim::Fault::NoAnswer, 2);
    }
    w_->execute("74", "");
    QCOMPARE(tk_->shownTexts(), QStringList{message});
    QCOMPARE(w_->logLine(5), response);
    QCOMPARE(w_->logColour(5), QColor(255, 0, 0));
    // Both boxes are emptied rather than keeping the first command's data and status.
    QCOMPARE(w_->command.AnswerBox->text(), QString());
    QCOMPARE(w_->command.StatusTxt->text(), QStringLiteral("00 00 00 00 00 00 "));
}

// Closing the dialog while the printer sends wait bytes without end stops the command:
// no retry question, a red line, and the dialog closes.
void CommandDialogTest::closeDuringEndlessWaitBytes() {
    sim_->setWaitBytes(500, 600000);
    // The timer of When fires from the event loop that execute pumps. The reject therefore lands
    // mid-exchange, once the single request has reached the simulator.
    When close([&] { return sim_->requestCount() == 1; }, [&] { w_->command.reject(); });
    w_->execute("74", "");
    // done() proves the close happened during execute rather than after it.
    QVERIFY(close.done());
    QVERIFY(tk_->shown().empty());
    QCOMPARE(sim_->requestCount(), 1);
    // Only the prefix is fixed; the rest of the line is not compared.
    QVERIFY(w_->logLine(1).startsWith("<- [00,00,00,00,00,00](1,"));
    QCOMPARE(w_->logColour(1), QColor(255, 0, 0));
    QVERIFY(!w_->command.isVisible());
    QVERIFY(w_->form.ConnectBt->isEnabled());
}

// A Yes to the retry question sends the dialog's command again, logged like the first,
// and leaves nothing pending for a later script run.
void CommandDialogTest::yesSendsAgain() {
    sim_->setFault(fpsim::Fault::NoAnswer, 2);
    // The queued Yes answers the retry question.
    tk_->queueAnswer(toolkit::Answer::Yes);
    w_->execute("45", "a\\tb");

    QCOMPARE(tk_->shownTexts(), QStringList{"No printer serponse. Retry?"});
    QCOMPARE(sim_->requestCount(), 3);  // two unanswered attempts, then the command again
    QCOMPARE(sim_->lastRequestData(), QByteArray("a\tb"));
    // Eight lines: four for the failed try and four for the resend.
    QCOMPARE(w_->logLines(), 8);
    QCOMPARE(w_->logLine(0), QStringLiteral("-> 45,\"a\\tb\""));
    QCOMPARE(w_->logLine(1), QStringLiteral("<- [00,00,00,00,00,00](2,0),\"\""));
    QVERIFY(w_->logLine(2).startsWith("Command execution time "));
    QCOMPARE(w_->logLine(4), w_->logLine(0));
    QCOMPARE(w_->logColour(4), QColor(Qt::blue));
    // The resent command gets a clear status and its data echoed.
    QCOMPARE(w_->logLine(5), QStringLiteral("<- [80,80,80,80,80,80](0,0),\"a\tb\""));
    QVERIFY(w_->logLine(6).startsWith("Command execution time "));
    QCOMPARE(ToCp1251(w_->command.AnswerBox->text()), QByteArray("a\tb"));
    QVERIFY(w_->command.ExecuteBt->isEnabled());
    QVERIFY(!RetryRequested);
}

// Data the printer cannot receive as typed is refused with a message; nothing is sent.
void CommandDialogTest::dataRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("named");  // texts the message holds
    // The message quotes the character and gives its code point.
    QTest::newRow("u umlaut") << QStringLiteral("M\u00FCller")
                              << QStringList{"\"\u00FC\"", "U+00FC"};
    // The euro sign alone would pass, so only pi is named.
    QTest::newRow("euro sign is in Windows-1251, pi is not")
        << QStringLiteral("\u20AC \u03C0") << QStringList{"\"\u03C0\"", "U+03C0"};
    // A character beyond 16 bits is named by code point alone.
    QTest::newRow("beyond 16 bits") << QString::fromUcs4(U"a\U0001F600") << QStringList{"U+1F600"};
    // For 0x01, 0x03 and 0x16, the message mentions the frame; for 0x00, it names only the byte.
    QTest::newRow("0x01") << QStringLiteral("a\u0001") << QStringList{"byte 0x01", "frame"};
    QTest::newRow("0x03") << QStringLiteral("a\u0003") << QStringList{"byte 0x03", "frame"};
    QTest::newRow("0x16") << QStringLiteral("\u0016") << QStringList{"byte 0x16", "frame"};
    QTest::newRow("0x00") << QString(QChar(0)) + "a" << QStringList{"byte 0x00"};
}

void CommandDialogTest::dataRefused() {
    QFETCH(QString, typed);
    QFETCH(QStringList, named);
    w_->execute("45", typed);
    // Exactly one message is shown, titled Error.
    QCOMPARE(tk_->shown().size(), size_t(1));
    QCOMPARE(tk_->shown().front().title, QStringLiteral("Error"));
    for (const QString& text : named) {
        QVERIFY2(tk_->shown().front().text.contains(text), qPrintable(tk_->shown().front().text));
    }
    QCOMPARE(sim_->requestCount(), 0);
    QCOMPARE(w_->logLines(), 0);
    QCOMPARE(w_->command.DataBox->text(), typed);
    QVERIFY(w_->command.ExecuteBt->isEnabled());
}

// An exchange of 0.53 seconds on the test clock.
void CommandDialogTest::elapsedTimePanels() {
    // Drops the link and windows made by init, so the LinkFixture's scripted port is the one in
    // use. The cleanup after this test finds both already reset.
    cleanup();
    LinkFixture f;
    f.port.setResponder([](const QByteArray& request) {
        // Every request gets an empty frame echoing its sequence and command after 530, the 0.53
        // seconds the panels show.
        return Answer{{530, ResponseFrame(RequestSeq(request), RequestCmd(request), {})}};
    });
    Windows w;
    w.command.show();
    w.execute("74", "");
    QCOMPARE(w.command.TimePn->text(), QStringLiteral("Execution time: 0.53 seconds"));
    QCOMPARE(w.form.TimerPn->text(), QStringLiteral("0.53 seconds"));
    // With a fixed time, all three displays compare in full, with two decimals.
    QCOMPARE(w.logLine(2), QStringLiteral("Command execution time 0.53 seconds"));
    QCOMPARE(w.logLine(3), QString());
}

void CommandDialogTest::executeCommandMenu() {
    w_->command.hide();
    // Only the command dialog may appear as a modal here; any other dialog fails the comparison.
    ModalWatcher watcher([&](QDialog* shown) { QCOMPARE(shown, &w_->command); });
    w_->form.CommandM->trigger();
    QCOMPARE(watcher.shown(), 1);
    QVERIFY(tk_->shown().empty());

    QTest::mouseClick(w_->form.ConnectBt, Qt::LeftButton);  // disconnect
    QVERIFY(!Connected);
    // Calling the handler while disconnected shows the port message instead of the dialog, so the
    // watcher count stays at 1.
    w_->form.CommandMClick();
    QCOMPARE(watcher.shown(), 1);
    QCOMPARE(tk_->shownTexts(), QStringList{"Serial port not open"});
}

QTEST_MAIN(CommandDialogTest)
#include "test_command_dialog.moc"
