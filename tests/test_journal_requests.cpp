// The journal window's requests against the simulated printer over a pseudo-terminal:
// empty, overlong and unencodable requests refused before anything is sent, requests the
// printer refuses, a failed readiness check, no answer of its own, and a retry answer.

#include "link/LinkState.h"
#include "state/AppState.h"
#include "support/JournalWindowFixture.h"

using fpsim::JournalOptions;

class JournalRequestsTest : public QObject, protected JournalWindowFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void emptyOrOverlongRequestSendsNothing();
    void unencodableRequestRefused();
    void failedRequest_data();
    void failedRequest();
    void readinessFails();
    void noAnswerOfItsOwn();
    void retryAnswerDropped();
};

void JournalRequestsTest::emptyOrOverlongRequestSendsNothing() {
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

// Text that Windows-1251 cannot carry would go out as "?": it is refused, naming the
// character, and nothing is sent.
void JournalRequestsTest::unencodableRequestRefused() {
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

void JournalRequestsTest::failedRequest_data() {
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

void JournalRequestsTest::failedRequest() {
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

void JournalRequestsTest::readinessFails() {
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

void JournalRequestsTest::noAnswerOfItsOwn() {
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

void JournalRequestsTest::retryAnswerDropped() {
    // A Yes to the retry question asks for nothing once the operation is over: left
    // pending, it would resend the first command of the next script run.
    sim_->setFault(fpsim::Fault::NoAnswer, 2);
    tk_->queueAnswer(toolkit::Answer::Yes);
    click(form_->InfoBt);
    QCOMPARE(tk_->shownTexts(), QStringList{QStringLiteral("No printer serponse. Retry?")});
    QVERIFY(!RetryRequested);
    QVERIFY(form_->InfoBt->isEnabled());
}

QTEST_MAIN(JournalRequestsTest)
#include "test_journal_requests.moc"
