// The journal window's Read against the simulated printer over a pseudo-terminal: what it
// sends and shows, Cancel and close during a read and during its first exchanges, and a
// line that fails in the middle.

#include "journal/JournalLogic.h"
#include "support/JournalWindowFixture.h"

using fpsim::JournalOptions;

class JournalReadTest : public QObject, protected JournalWindowFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void read_data();
    void read();
    void cancelDuringRead();
    void closeDuringRead();
    void stopDuringFirstExchanges_data();
    void stopDuringFirstExchanges();
    void failedNextLine();
};

void JournalReadTest::read_data() {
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

void JournalReadTest::read() {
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

void JournalReadTest::cancelDuringRead() {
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

void JournalReadTest::closeDuringRead() {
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

void JournalReadTest::stopDuringFirstExchanges_data() {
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
void JournalReadTest::stopDuringFirstExchanges() {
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

void JournalReadTest::failedNextLine() {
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

QTEST_MAIN(JournalReadTest)
#include "test_journal_read.moc"
