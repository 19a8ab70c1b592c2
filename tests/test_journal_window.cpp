// The journal window against the simulated printer over a pseudo-terminal: Read, Print,
// Info and Check with what they send and show, Cancel and close during a read, the SHA-1
// of selected lines against the digests the printer stores, the whole-line widening of
// mouse selections, and the text file.

#include "app/TestForm.h"
#include "journal/Journal.h"
#include "journal/JournalLogic.h"
#include "link/LinkState.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "support/ModalWatcher.h"
#include "support/SimLink.h"
#include "toolkit/Cp1251.h"
#include "toolkit/ViewBytes.h"

#include <sys/stat.h>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <functional>

using fpsim::JournalOptions;

namespace {

// Runs `action` once, from the event loop, as soon as the printer has received `count`
// requests: the middle of a read, seen from the window.
class AtRequest : public QObject {
public:
    AtRequest(fpsim::Simulator& sim, int count, std::function<void()> action)
        : sim_(sim), count_(count), action_(std::move(action)) {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (sim_.requestCount() >= count_) {
                timer_.stop();
                action_();
            }
        });
        timer_.start();
    }

private:
    fpsim::Simulator& sim_;
    int count_;
    std::function<void()> action_;
    QTimer timer_;
};

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class JournalWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buttonsFollowConnectionAndContent();
    void emptyOrOverlongRequestSendsNothing();
    void read_data();
    void read();
    void cancelDuringRead();
    void closeDuringRead();
    void stopDuringFirstExchanges_data();
    void stopDuringFirstExchanges();
    void restoreFromMinimisedKeepsBusy();
    void keyboardSelectionHashedAsItStands();
    void unencodableRequestRefused();
    void failedNextLine();
    void failedRequest_data();
    void failedRequest();
    void readinessFails();
    void noAnswerOfItsOwn();
    void retryAnswerDropped();
    void print_data();
    void print();
    void info_data();
    void info();
    void enterRunsInfo();
    void checkBranches_data();
    void checkBranches();
    void digestOfSelectedZReport();
    void mouseSelectionWidensToLines_data();
    void mouseSelectionWidensToLines();
    void saveAndLoadKeepEveryByte();
    void readThenSave();
    void fileErrors();
    void fileRefused_data();
    void fileRefused();
    void loadStopped_data();
    void loadStopped();
    void openedByJournalSupport();
    void windowFitsTheWork();
    void digestCopiedAndCleared();

private:
    QString file(const QString& name) const { return dir_->filePath(name); }
    void type(const QString& text) { form_->InputBox->setText(text); }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QStringList viewLines() const;
    QString status() const { return form_->StatusPn->text(); }
    // The journal's lines as the window shows them, from `first` to `end` (not included).
    QStringList journalLines(int first, int end) const;
    void setJournal(const JournalOptions& options) { sim_->setJournal(options); }

    std::unique_ptr<SimLink> link_;
    fpsim::Simulator* sim_ = nullptr;
    toolkit::ScriptedToolkit* tk_ = nullptr;
    std::unique_ptr<TJournalForm> form_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void JournalWindowTest::init() {
    link_ = std::make_unique<SimLink>();
    sim_ = &link_->sim;
    tk_ = &link_->tk;
    QString error;
    QVERIFY2(link_->open(QStringLiteral("115200"), &error), qPrintable(error));
    Connected = true;
    dir_ = std::make_unique<QTemporaryDir>();
    form_ = std::make_unique<TJournalForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void JournalWindowTest::cleanup() {
    form_.reset();
    link_.reset();
    dir_.reset();
}

QStringList JournalWindowTest::viewLines() const {
    QStringList lines;
    const int count = form_->JnlData->lineCount();
    for (int k = 0; k < count; ++k) {
        lines << form_->JnlData->lineText(k);
    }
    return lines;
}

QStringList JournalWindowTest::journalLines(int first, int end) const {
    const fpsim::Journal journal = sim_->journal();
    QStringList lines;
    for (int i = first; i < end; ++i) {
        lines << FromCp1251(journal.line(i));
    }
    return lines;
}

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

void JournalWindowTest::emptyOrOverlongRequestSendsNothing() {
    form_->JnlData->appendLine(QStringLiteral("kept"));
    form_->StatusPn->setText(QStringLiteral("kept too"));
    for (const QString& text : {QString(), QStringLiteral(" \t ")}) {
        type(text);
        for (QPushButton* button : {form_->ReadBt, form_->PrintBt, form_->CheckBt}) {
            click(button);
        }
    }
    QCOMPARE(sim_->requestCount(), 0);
    QVERIFY(tk_->shown().empty());

    // "R," and 217 characters fill a frame's data exactly; one more is refused.
    type(QString(218, QLatin1Char('D')));
    for (QPushButton* button : {form_->ReadBt, form_->PrintBt, form_->CheckBt}) {
        tk_->clearShown();
        click(button);
        QCOMPARE(tk_->shown().size(), size_t(1));
        QVERIFY(tk_->shown().front().text.startsWith(QStringLiteral("Request too long: ")));
        QCOMPARE(tk_->shown().front().title, QStringLiteral("Error"));
    }
    QCOMPARE(sim_->requestCount(), 0);
    QCOMPARE(viewLines(), QStringList{QStringLiteral("kept")});
    QCOMPARE(status(), QStringLiteral("kept too"));
}

void JournalWindowTest::read_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("first");  // journal lines first..end-1 are read
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("prefix");
    const fpsim::Journal journal;
    const fpsim::Journal::ZReport& z1 = journal.zReports().at(0);
    const fpsim::Journal::Document& d2 = journal.documents().at(1);
    QTest::newRow("first answer ends") << "Z9999" << 0 << 0 << "0 documents, ";
    QTest::newRow("no mark") << "L2-5" << 1 << 5 << "0 documents, ";
    QTest::newRow("one mark") << "D2" << d2.firstLine << d2.firstLine + d2.lineCount
                              << "1 document, ";
    QTest::newRow("several marks") << "Z1" << z1.firstLine << z1.firstLine + z1.lineCount
                                   << QString::number(z1.documentCount) + " documents, ";
}

void JournalWindowTest::read() {
    QFETCH(QString, range);
    QFETCH(int, first);
    QFETCH(int, end);
    QFETCH(QString, prefix);
    form_->JnlData->appendLine(QStringLiteral("replaced"));
    type(QStringLiteral("  ") + range + QStringLiteral(" "));
    click(form_->ReadBt);
    QCOMPARE(viewLines(), journalLines(first, end));
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(prefix) + "\\d+\\.\\d\\d seconds$")
                 .match(status())
                 .hasMatch(),
             qPrintable(status()));
    QCOMPARE(sim_->requestCount(), 2 + (end - first));  // 74, "R,", then "N" per further line
    QCOMPARE(sim_->lastRequestData(), end > first ? QByteArray("N") : "R," + range.toLatin1());
    QVERIFY(tk_->shown().empty());
    QVERIFY(!form_->CancelBt->isEnabled());
    QVERIFY(form_->ReadBt->isEnabled());
    QCOMPARE(form_->SaveBt->isEnabled(), end > first);
}

void JournalWindowTest::cancelDuringRead() {
    type(QStringLiteral("A"));
    bool cancelEnabled = false;
    AtRequest cancel(*sim_, 8, [&] {
        cancelEnabled = form_->CancelBt->isEnabled();
        QVERIFY(!form_->ReadBt->isEnabled());
        click(form_->CancelBt);
    });
    click(form_->ReadBt);
    QVERIFY(cancelEnabled);
    // The answer in progress when Cancel was pressed is not shown.
    const int answers = sim_->requestCount() - 1;
    QVERIFY(answers < sim_->journal().lineCount());
    QCOMPARE(viewLines(), journalLines(0, answers - 1));
    int marks = 0;
    for (int i = 0; i < answers; ++i) {
        marks += sim_->journal().marksDocument(i) ? 1 : 0;
    }
    QVERIFY2(status().startsWith(QString::fromLatin1(DocumentPrefix(marks))), qPrintable(status()));
    QVERIFY(status().endsWith(QStringLiteral(" seconds")));
    QVERIFY(!form_->CancelBt->isEnabled());
    QVERIFY(form_->ReadBt->isEnabled());
}

void JournalWindowTest::closeDuringRead() {
    type(QStringLiteral("A"));
    bool stillOpen = false;
    AtRequest close(*sim_, 8, [&] {
        form_->reject();
        stillOpen = form_->isVisible();
    });
    click(form_->ReadBt);
    QVERIFY(stillOpen);  // the window waits for the read to stop
    QVERIFY(!form_->isVisible());
    const int answers = sim_->requestCount() - 1;
    QVERIFY(answers < sim_->journal().lineCount());
    QCOMPARE(viewLines(), journalLines(0, answers - 1));
}

void JournalWindowTest::stopDuringFirstExchanges_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("during");  // the request under way: 1 the readiness check, 2 the next
    QTest::addColumn<QString>("action");
    // The printer sends wait bytes (the exchange is cut short), or answers late.
    QTest::addColumn<bool>("waitBytes");
    for (const bool wait : {true, false}) {
        const char* how = wait ? ", wait bytes" : ", late answer";
        QTest::addRow("Read, Cancel during the readiness check%s", how)
            << "ReadBt" << 1 << "cancel" << wait;
        QTest::addRow("Read, close during the readiness check%s", how)
            << "ReadBt" << 1 << "close" << wait;
        QTest::addRow("Read, Cancel during R,%s", how) << "ReadBt" << 2 << "cancel" << wait;
        QTest::addRow("Read, two closes during R,%s", how)
            << "ReadBt" << 2 << "close twice" << wait;
    }
    QTest::newRow("Info, close during the readiness check") << "InfoBt" << 1 << "close" << true;
    QTest::newRow("Print, close during the readiness check") << "PrintBt" << 1 << "close" << true;
    QTest::newRow("Check, close during the readiness check") << "CheckBt" << 1 << "close" << true;
}

// A Cancel or a close at any moment of an operation ends it at its next exchange, and the
// window is busy from the first exchange on: no button can start a second operation.
void JournalWindowTest::stopDuringFirstExchanges() {
    QFETCH(QString, button);
    QFETCH(int, during);
    QFETCH(QString, action);
    QFETCH(bool, waitBytes);
    form_->JnlData->appendLine(QStringLiteral("earlier"));
    type(QStringLiteral("A"));
    // Each answer comes late enough to act meanwhile.
    if (waitBytes) {
        sim_->setWaitBytes(10, 60);
    } else {
        sim_->setAnswerDelay(60);
    }
    QStringList enabledMeanwhile;
    bool cancelEnabled = false;
    AtRequest act(*sim_, during, [&] {
        for (QPushButton* b : form_->findChildren<QPushButton*>()) {
            if (b != form_->CancelBt && b->isEnabled()) {
                enabledMeanwhile << b->objectName();
            }
        }
        cancelEnabled = form_->CancelBt->isEnabled();
        if (action == "cancel") {
            click(form_->CancelBt);
        } else {
            form_->reject();
            if (action == "close twice") {
                form_->reject();
            }
        }
    });
    click(form_->findChild<QPushButton*>(button));
    QCOMPARE(enabledMeanwhile, QStringList());
    QCOMPARE(cancelEnabled, button == "ReadBt");
    QCOMPARE(sim_->requestCount(), during);
    QCOMPARE(form_->isVisible(), action == "cancel");
    QVERIFY(tk_->shown().empty());
    // Stopped before its request, an operation changes nothing; a read whose first answer
    // came shows no line of it. One cut short in a printer's wait changes nothing either,
    // and asks nothing of the operator.
    QCOMPARE(viewLines(),
             during == 1 || waitBytes ? QStringList{QStringLiteral("earlier")} : QStringList());
    QVERIFY(!form_->CancelBt->isEnabled());
    QVERIFY(form_->LoadBt->isEnabled());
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

// Shift and the arrow keys select in the view; SHA-1 hashes that selection as it stands,
// not widened, and a CR or LF inside a line counts as its one byte.
void JournalWindowTest::keyboardSelectionHashedAsItStands() {
    for (const char* line : {"ab", "c\rd\ne", "fg"}) {
        form_->JnlData->appendLine(FromCp1251(line));
    }
    form_->FormShow();
    QCOMPARE(form_->JnlData->lineCount(), 3);
    form_->JnlData->setFocus();
    QTest::keyClick(form_->JnlData, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(form_->JnlData, Qt::Key_Right);
    for (int k = 0; k < 6; ++k) {
        QTest::keyClick(form_->JnlData, Qt::Key_Right, Qt::ShiftModifier);
    }
    // Positions count bytes: a line break two.
    QCOMPARE(form_->JnlData->selectionStart(), 1);
    QCOMPARE(form_->JnlData->selectionEnd(), 8);
    click(form_->ShaBt);
    const QByteArray selected("b\r\nc\rd\n");
    QCOMPARE(
        status(),
        "SHA-1: " +
            QString::fromLatin1(
                QCryptographicHash::hash(selected, QCryptographicHash::Sha1).toHex().toUpper()));
}

// Text that Windows-1251 cannot carry would go out as "?": it is refused, naming the
// character, and nothing is sent.
void JournalWindowTest::unencodableRequestRefused() {
    type(QStringLiteral("Z\u00FC1"));
    for (QPushButton* button : {form_->ReadBt, form_->PrintBt, form_->CheckBt}) {
        tk_->clearShown();
        click(button);
        QCOMPARE(tk_->shown().size(), size_t(1));
        QVERIFY2(tk_->shown().front().text.contains(QStringLiteral("\"\u00FC\" (U+00FC)")),
                 qPrintable(tk_->shown().front().text));
        QCOMPARE(tk_->shown().front().title, QStringLiteral("Error"));
    }
    QCOMPARE(sim_->requestCount(), 0);
    QVERIFY(form_->ReadBt->isEnabled());
}

void JournalWindowTest::failedNextLine() {
    type(QStringLiteral("A"));
    // From the eighth request on, the printer answers "Command not permitted".
    AtRequest refuse(*sim_, 8, [&] { sim_->setStatusBit(1, 1, true); });
    click(form_->ReadBt);
    const int answers = sim_->requestCount() - 1;
    QCOMPARE(sim_->lastRequestData(), QByteArray("N"));
    QCOMPARE(viewLines(), journalLines(0, answers - 1));
    QVERIFY(tk_->shown().empty());
    QVERIFY(!status().contains(QStringLiteral("seconds")));
    // The count as it stood at the last line: documents and lines.
    QVERIFY2(status().endsWith(QStringLiteral(" documents, %1 lines").arg(answers - 1)) ||
                 status().endsWith(QStringLiteral(" document, %1 lines").arg(answers - 1)),
             qPrintable(status()));
    QVERIFY(form_->ReadBt->isEnabled());
    QVERIFY(!form_->CancelBt->isEnabled());
}

void JournalWindowTest::failedRequest_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("notPermitted");
    QTest::addColumn<QString>("message");
    for (const char* name : {"ReadBt", "PrintBt", "CheckBt"}) {
        const QString button = QString::fromLatin1(name);
        QTest::newRow(qPrintable(button + " syntax"))
            << button << "B1" << false << "Invalid input data";
        QTest::newRow(qPrintable(button + " not permitted"))
            << button << "Z1" << true << "Cannot execute report";
    }
}

void JournalWindowTest::failedRequest() {
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, notPermitted);
    QFETCH(QString, message);
    form_->JnlData->appendLine(QStringLiteral("earlier"));
    type(text);
    // The readiness check passes; the journal request is refused.
    JournalOptions options;
    options.unavailable = notPermitted;
    setJournal(options);
    click(form_->findChild<QPushButton*>(button));
    QCOMPARE(tk_->shownTexts(), QStringList{message});
    QCOMPARE(tk_->shown().front().buttons, toolkit::Buttons::Ok);
    QCOMPARE(sim_->requestCount(), 2);
    // Check empties the view before it asks; Read and Print leave it as it was.
    QCOMPARE(viewLines(),
             button == "CheckBt" ? QStringList() : QStringList{QStringLiteral("earlier")});
    QVERIFY(form_->ReadBt->isEnabled());
    QVERIFY(!form_->CancelBt->isEnabled());
}

void JournalWindowTest::readinessFails() {
    form_->JnlData->appendLine(QStringLiteral("earlier"));
    form_->StatusPn->setText(QStringLiteral("earlier status"));
    sim_->setStatusBit(1, 1, true);
    type(QStringLiteral("Z1"));
    for (QPushButton* button : {form_->ReadBt, form_->PrintBt, form_->CheckBt, form_->InfoBt}) {
        click(button);
    }
    QCOMPARE(sim_->requestCount(), 4);
    QCOMPARE(sim_->lastRequestData(), QByteArray());
    QVERIFY(tk_->shown().empty());
    QCOMPARE(viewLines(), QStringList{QStringLiteral("earlier")});
    QCOMPARE(status(), QStringLiteral("earlier status"));
}

void JournalWindowTest::noAnswerOfItsOwn() {
    // An exchange that sends nothing (the main window's cancel flag left set) leaves an
    // earlier answer behind; it is not taken for a journal line.
    type(QStringLiteral("A"));
    click(form_->ReadBt);
    const QStringList read = viewLines();
    const int requests = sim_->requestCount();
    CancelRequested = true;
    for (QPushButton* button : {form_->ReadBt, form_->InfoBt, form_->CheckBt, form_->PrintBt}) {
        click(button);
    }
    QCOMPARE(sim_->requestCount(), requests);
    QCOMPARE(viewLines(), read);
    QVERIFY(form_->ReadBt->isEnabled());
}

void JournalWindowTest::retryAnswerDropped() {
    // A Yes to the retry question asks for nothing once the operation is over: left
    // pending, it would resend the first command of the next script run.
    sim_->setFault(fpsim::Fault::NoAnswer, 2);
    tk_->queueAnswer(toolkit::Answer::Yes);
    click(form_->InfoBt);
    QCOMPARE(tk_->shownTexts(), QStringList{QStringLiteral("No printer serponse. Retry?")});
    QVERIFY(!RetryRequested);
    QVERIFY(form_->InfoBt->isEnabled());
}

void JournalWindowTest::print_data() {
    QTest::addColumn<bool>("small");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("msPerLine");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("small, three documents")
        << true << "D1-3" << 1 << QByteArray("P,<D1-3") << "3 documents, ";
    QTest::newRow("normal, one document")
        << false << "D2" << 1 << QByteArray("P,>D2") << "1 document, ";
    QTest::newRow("nothing to print")
        << true << "Z9999" << 1 << QByteArray("P,<Z9999") << "0 documents, ";
    // Longer than the two seconds of silence an exchange allows: the printer's wait bytes
    // keep it going.
    const int lines = fpsim::Journal().lineCount();
    QTest::newRow("large, with wait bytes")
        << false << "A" << 3000 / lines + 1 << QByteArray("P,>A")
        << QString::number(fpsim::Journal().documents().size()) + " documents, ";
}

void JournalWindowTest::print() {
    QFETCH(bool, small);
    QFETCH(QString, range);
    QFETCH(int, msPerLine);
    QFETCH(QByteArray, sent);
    QFETCH(QString, prefix);
    JournalOptions options;
    options.printMsPerLine = msPerLine;
    setJournal(options);
    form_->JnlData->appendLine(QStringLiteral("kept"));
    form_->SmallFont->setChecked(small);
    type(range);
    click(form_->PrintBt);
    QVERIFY(tk_->shown().empty());
    QCOMPARE(sim_->lastRequestData(), sent);
    QVERIFY2(status().startsWith(prefix) && status().endsWith(QStringLiteral(" seconds")),
             qPrintable(status()));
    QCOMPARE(viewLines(), QStringList{QStringLiteral("kept")});
    QVERIFY(form_->PrintBt->isEnabled());
}

void JournalWindowTest::info_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("example") << QByteArray("P,1000,250,1,5,1,100")
                             << QStringList{"Journal size:          1000 bytes",
                                            "Used:                   250 bytes (25.000%)",
                                            "Free:                   750 bytes (75.000%)",
                                            "",
                                            "First Z-report:           1",
                                            "Last Z-report:            5",
                                            "First document:           1",
                                            "Last document:          100",
                                            "Documents:              100"};
    QTest::newRow("used above the size")
        << QByteArray("P,1000,1500,1,5,1,100")
        << QStringList{"Journal size:          1000 bytes",
                       "Used:                  1500 bytes (150.000%)",
                       "Free:           18446744073709551116 bytes (-50.000%)"};
    QTest::newRow("wrapped document count")
        << QByteArray("P,1000,250,1,5,101,99")
        << QStringList{"", "", "", "", "", "", "", "", "Documents:         4294967295"};
    QTest::newRow("size 0") << QByteArray("P,0,0,0,0,0,0")
                            << QStringList{"Journal size:             0 bytes",
                                           "Used:                     0 bytes (n/a)",
                                           "Free:                     0 bytes (n/a)"};
    QTest::newRow("not P") << QByteArray("F") << QStringList();
}

void JournalWindowTest::info() {
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, lines);
    JournalOptions options;
    options.infoAnswer = answer;
    setJournal(options);
    form_->JnlData->appendLine(QStringLiteral("replaced"));
    form_->ClearBtClick();  // an empty view: Save and SHA-1 disabled
    type(QStringLiteral("ignored"));
    sim_->setWaitBytes(10, 50);  // answers come late enough to look at the window meanwhile
    bool buttonsDisabledMeanwhile = false;
    AtRequest during(*sim_, 2, [&] {
        buttonsDisabledMeanwhile = !form_->InfoBt->isEnabled() && !form_->ReadBt->isEnabled() &&
                                   !form_->LoadBt->isEnabled() && !form_->ClearBt->isEnabled();
    });
    click(form_->InfoBt);
    QVERIFY(buttonsDisabledMeanwhile);
    QCOMPARE(sim_->lastRequestData(), QByteArray("I"));
    const QStringList shown = viewLines();
    if (lines.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 9);
        for (int k = 0; k < lines.size(); ++k) {
            if (!lines[k].isEmpty() || k == 3) {
                QCOMPARE(shown[k], lines[k]);
            }
        }
    }
    // The buttons are as they were: Save and SHA-1 still disabled, the others enabled.
    QVERIFY(!form_->SaveBt->isEnabled());
    QVERIFY(!form_->ShaBt->isEnabled());
    QVERIFY(form_->InfoBt->isEnabled());
    QVERIFY(form_->LoadBt->isEnabled());
    QVERIFY(tk_->shown().empty());
}

void JournalWindowTest::enterRunsInfo() {
    form_->InputBox->setFocus();
    QTest::keyClick(form_->InputBox, Qt::Key_Return);
    QCOMPARE(sim_->lastRequestData(), QByteArray("I"));
    form_->JnlData->setFocus();
    QTest::keyClick(form_->JnlData, Qt::Key_Return);
    QCOMPARE(sim_->requestCount(), 4);
    QCOMPARE(viewLines().size(), 9);
}

void JournalWindowTest::checkBranches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");  // a "*" entry stands for any text
    QTest::newRow("R") << "R1" << QStringList{"Z-report document number: 8", "*", "*"};
    QTest::newRow("R unknown") << "R9999" << QStringList();
    QTest::newRow("Z correct") << "Z1"
                               << QStringList{"Journal SHA-1 correct", "",
                                              "Z-report journal document count:            8", "*",
                                              "*"};
    QTest::newRow("Z not equal")
        << "Z2" << QStringList{"Journal and calculated SHA-1 not equal!", "", "*", "*", "*", "*"};
    QTest::newRow("Z no data") << "Z3" << QStringList{"No data for this Z-report"};
    QTest::newRow("X") << "X" << QStringList{"*"};
    QTest::newRow("lower-case r") << "r1" << QStringList();
}

void JournalWindowTest::checkBranches() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    JournalOptions options;
    options.alteredZ = 2;
    options.noDataZ = 3;
    setJournal(options);
    const fpsim::Journal journal = sim_->journal();
    QCOMPARE(journal.zReport(1)->documentCount, 8u);  // as the rows above expect

    form_->JnlData->appendLine(QStringLiteral("replaced"));
    type(text);
    click(form_->CheckBt);
    QCOMPARE(sim_->lastRequestData(), "C," + text.toLatin1());
    QVERIFY(tk_->shown().empty());
    const QStringList shown = viewLines();
    QCOMPARE(shown.size(), lines.size());
    for (int k = 0; k < lines.size(); ++k) {
        if (lines[k] != "*") {
            QCOMPARE(shown[k], lines[k]);
        }
    }
    if (text == "R1") {
        QCOMPARE(shown[1], "Z-report data and time: " + journal.zReport(1)->dateTime);
        QCOMPARE(shown[2], "Z-report SHA-1: " + journal.zReport(1)->storedDigest);
    } else if (text == "Z2") {
        QCOMPARE(shown[4], "SHA-1 (Journal):    " + journal.zReport(2)->storedDigest);
        QCOMPARE(shown[5],
                 QStringLiteral("SHA-1 (Calculated): ") +
                     QCryptographicHash::hash(journal.zReportText(2), QCryptographicHash::Sha1)
                         .toHex()
                         .toUpper());
    } else if (text == "X") {
        QCOMPARE(shown[0], QString::fromLatin1(sim_->journal().answer("C,X").data));
    }
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d{3} секунди$")).match(status()).hasMatch(),
        qPrintable(status()));
    // The view was empty when the buttons were computed.
    QVERIFY(!form_->SaveBt->isEnabled());
    QVERIFY(!form_->ShaBt->isEnabled());
    QVERIFY(form_->CheckBt->isEnabled());
}

void JournalWindowTest::digestOfSelectedZReport() {
    JournalOptions options;
    options.alteredZ = 3;
    setJournal(options);
    const fpsim::Journal journal = sim_->journal();
    type(QStringLiteral("A"));
    click(form_->ReadBt);
    QCOMPARE(form_->JnlData->lineCount(), journal.lineCount());

    // A mouse selection from inside a Z-report's first line to inside its last line
    // widens to its lines; their digest is the one the printer stored with it, or for
    // the altered one the digest the printer calculates now.
    for (const quint32 z : {2u, 3u}) {
        const fpsim::Journal::ZReport* report = journal.zReport(z);
        const qint64 start = form_->JnlData->lineStart(report->firstLine) + 3;
        const qint64 end = form_->JnlData->lineStart(report->firstLine + report->lineCount - 1) + 2;
        form_->JnlData->setSelection(start, end);
        form_->JnlDataMouseUp();
        click(form_->ShaBt);
        const QByteArray expected =
            z == 2 ? report->storedDigest
                   : QCryptographicHash::hash(journal.zReportText(z), QCryptographicHash::Sha1)
                         .toHex()
                         .toUpper();
        QCOMPARE(status(), "SHA-1: " + QString::fromLatin1(expected));
        QVERIFY(form_->ShaBt->isEnabled());
        QVERIFY(!form_->CancelBt->isEnabled());
    }
    // A keyboard selection is hashed as it stands.
    form_->JnlData->setFocus();
    QTest::keyClick(form_->JnlData, Qt::Key_A, Qt::ControlModifier);
    click(form_->ShaBt);
    QByteArray all;
    for (int i = 0; i < journal.lineCount(); ++i) {
        all += journal.line(i) + "\r\n";
    }
    QCOMPARE(
        status(),
        "SHA-1: " + QString::fromLatin1(
                        QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex().toUpper()));
}

void JournalWindowTest::mouseSelectionWidensToLines_data() {
    // Positions in the view's text "ab", "cd" (a line break counts two).
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("first letter of the second line") << 4 << 5 << 4 << 8;
    QTest::newRow("second letter of the first line") << 1 << 2 << 0 << 4;
    QTest::newRow("second letter to first letter of the next line") << 1 << 5 << 0 << 8;
    QTest::newRow("backwards") << 5 << 1 << 0 << 8;
}

void JournalWindowTest::mouseSelectionWidensToLines() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, start);
    QFETCH(int, end);
    form_->JnlData->appendLine(QStringLiteral("ab"));
    form_->JnlData->appendLine(QStringLiteral("cd"));
    form_->JnlData->flush();
    auto pointAt = [&](int position) { return form_->JnlData->pointAt(position); };
    QWidget* viewport = form_->JnlData->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, pointAt(from));
    QTest::mouseMove(viewport, pointAt(to));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pointAt(to));
    QCOMPARE(form_->JnlData->selectionStart(), start);
    QCOMPARE(form_->JnlData->selectionEnd(), end);
}

void JournalWindowTest::saveAndLoadKeepEveryByte() {
    // Every byte value, 0x00, CR and LF inside lines included, in lines ended by CR LF: a CR or
    // LF inside a line stays in it (shown as a mark), and Save gives back the same bytes.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    const QByteArray saved = bytes.left(80) + "\r\n" + bytes.mid(80, 80) + "\r\n" + bytes.mid(160) +
                             "\r\n" + "\xA0 no-break\xA0space\r\n";
    WriteBytes(file("in.txt"), saved);
    tk_->queueFileName(file("in.txt"));
    click(form_->LoadBt);
    QCOMPARE(form_->JnlData->lineCount(), 4);
    QCOMPARE(form_->JnlData->lineText(0).size(), 80);
    // 0x00, CR and LF show as their marks.
    QCOMPARE(form_->JnlData->lineText(0).at(0), QChar(toolkit::NulMark));
    QCOMPARE(form_->JnlData->lineText(0).at(10), QChar(toolkit::LfMark));
    QCOMPARE(form_->JnlData->lineText(0).at(13), QChar(toolkit::CrMark));
    QCOMPARE(tk_->lastFileFilter(), TJournalForm::JournalFileFilter);
    form_->FormShow();  // Load leaves the buttons alone
    tk_->queueFileName(file("out.txt"));
    click(form_->SaveBt);
    QCOMPARE(ReadBytes(file("out.txt")), saved);

    // Load, Save again over it (after Yes to the question): the same bytes.
    tk_->queueFileName(file("out.txt"));
    click(form_->LoadBt);
    tk_->queueFileName(file("out.txt"));
    tk_->queueAnswer(toolkit::Answer::Yes);
    click(form_->SaveBt);
    QCOMPARE(tk_->shownTexts(), QStringList{"File exists. Overwrite?"});
    QCOMPARE(ReadBytes(file("out.txt")), saved);

    // A file without any CR LF ends its lines with each LF or lone CR.
    WriteBytes(file("lf.txt"), "ab\ncd\ref\n");
    tk_->queueFileName(file("lf.txt"));
    click(form_->LoadBt);
    QCOMPARE(viewLines(), (QStringList{"ab", "cd", "ef"}));
}

void JournalWindowTest::readThenSave() {
    type(QStringLiteral("Z1"));
    click(form_->ReadBt);
    tk_->queueFileName(file("z1.txt"));
    click(form_->SaveBt);
    QCOMPARE(ReadBytes(file("z1.txt")), sim_->journal().zReportText(1));
}

void JournalWindowTest::fileErrors() {
    form_->JnlData->appendLine(QStringLiteral("kept"));
    const QString missing = file("missing/in.txt");
    tk_->queueFileName(missing);
    click(form_->LoadBt);
    QCOMPARE(tk_->shownTexts(), QStringList{"Cannot open file " + missing});
    QCOMPARE(viewLines(), QStringList{QStringLiteral("kept")});

    tk_->clearShown();
    form_->FormShow();
    tk_->queueFileName(missing);
    click(form_->SaveBt);
    QCOMPARE(tk_->shownTexts(),
             QStringList{"Cannot create file " + missing + ": No such file or directory"});
    QVERIFY(!QFile::exists(missing));
}

void JournalWindowTest::fileRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "it is not a regular file";
    QTest::newRow("device") << "/dev/zero"
                            << "it is not a regular file";
    QTest::newRow("folder") << "folder"
                            << "it is not a regular file";
    QTest::newRow("over the limit") << "large"
                                    << "it holds 536,870,913 bytes, more than the 536,870,912 "
                                       "bytes it may have";
}

// Load reads only a regular file within the stated size: anything else is refused at
// once (a FIFO without a writer would hold the window), and the view stays as it was.
void JournalWindowTest::fileRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path = kind;
    if (kind == "fifo") {
        path = file("fifo");
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        path = dir_->path();
    } else if (kind == "large") {
        path = file("large.txt");
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(MaxJournalFileBytes + 1));  // sparse: costs no disk
    }
    form_->JnlData->appendLine(QStringLiteral("kept"));
    tk_->queueFileName(path);
    click(form_->LoadBt);
    QCOMPARE(tk_->shownTexts().size(), 1);
    QCOMPARE(tk_->shownTexts().front(), "Cannot load file " + path + ": " + reason);
    QCOMPARE(viewLines(), QStringList{QStringLiteral("kept")});
}

// Cancel (or Escape) and a close stop a load before its next piece; what was read of the
// file is not left in the view to pass for the whole file.
void JournalWindowTest::loadStopped_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close") << "close";
}

void JournalWindowTest::loadStopped() {
    QFETCH(QString, how);
    const QByteArray line = QByteArray(62, 'x') + "\r\n";
    WriteBytes(file("big.txt"), line.repeated(200000));  // 12.8 MB: four pieces
    form_->JnlData->appendLine(QStringLiteral("replaced"));
    form_->FormShow();
    bool cancelEnabled = false;
    // At the first events the load lets through.
    QTimer::singleShot(0, form_.get(), [&] {
        cancelEnabled = form_->CancelBt->isEnabled();
        if (how == "cancel") {
            click(form_->CancelBt);
        } else if (how == "escape") {
            QTest::keyClick(form_.get(), Qt::Key_Escape);
        } else {
            form_->close();
        }
    });
    tk_->queueFileName(file("big.txt"));
    click(form_->LoadBt);
    QVERIFY(cancelEnabled);
    QCOMPARE(form_->JnlData->lineCount(), 0);
    QCOMPARE(status(), QStringLiteral("Load cancelled: nothing loaded"));
    QVERIFY(!form_->CancelBt->isEnabled());
    QVERIFY(!form_->SaveBt->isEnabled());
    QVERIFY(form_->LoadBt->isEnabled());
    QCOMPARE(form_->isVisible(), how != "close");
    QVERIFY(tk_->shown().empty());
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

// The digest in the status line can be selected and copied, and goes when the view's
// text changes.
void JournalWindowTest::digestCopiedAndCleared() {
    type(QStringLiteral("Z1"));
    click(form_->ReadBt);
    form_->JnlData->selectAll();
    click(form_->ShaBt);
    QVERIFY(status().startsWith("SHA-1: "));
    QVERIFY(form_->StatusPn->textInteractionFlags() & Qt::TextSelectableByMouse);
    QAction* copy = form_->StatusPn->findChild<QAction*>(QStringLiteral("CopyStatusM"));
    QVERIFY(copy);
    QCOMPARE(copy->text(), QStringLiteral("Copy"));
    // Copy takes the 40 hexadecimal digits only, or the part selected.
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), status().mid(7));
    QVERIFY(QRegularExpression("^[0-9A-Fa-f]{40}$").match(status().mid(7)).hasMatch());
    form_->StatusPn->setSelection(0, 5);
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("SHA-1"));

    form_->SaveBt->setEnabled(true);
    tk_->queueFileName(file("z1.txt"));
    click(form_->SaveBt);
    tk_->queueFileName(file("z1.txt"));
    click(form_->LoadBt);
    QCOMPARE(status(), QString());

    form_->JnlData->selectAll();
    click(form_->ShaBt);
    QVERIFY(status().startsWith("SHA-1: "));
    click(form_->ClearBt);
    QCOMPARE(status(), QString());

    // Info replaces the view: the digest of the earlier text goes with it.
    click(form_->ReadBt);
    form_->JnlData->selectAll();
    click(form_->ShaBt);
    QVERIFY(status().startsWith("SHA-1: "));
    click(form_->InfoBt);
    QCOMPARE(viewLines().size(), 9);
    QCOMPARE(status(), QString());
}

QTEST_MAIN(JournalWindowTest)
#include "test_journal_window.moc"
