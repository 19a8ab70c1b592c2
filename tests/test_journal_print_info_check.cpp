// The journal window's Print, Info and Check against the simulated printer over a
// pseudo-terminal: what each sends and shows, and Enter in the request box.

#include "support/JournalWindowFixture.h"
#include "support/Sha1Hex.h"

#include <QCheckBox>

using fpsim::JournalOptions;

// init and cleanup call the fixture's setUp and tearDown around every test function and every data
// row. Each row therefore starts with a fresh window and simulator.
class JournalPrintInfoCheckTest : public QObject, protected JournalWindowFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void print_data();
    void print();
    void info_data();
    void info();
    void enterRunsInfo();
    void checkBranches_data();
    void checkBranches();
};

// Small font sends "P,<" and normal sends "P,>", each followed by the typed range. The status
// begins with the count of documents printed.
void JournalPrintInfoCheckTest::print_data() {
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
    // 3000 / lines + 1 milliseconds per line makes the whole print last over three seconds. With
    // 200 lines, for example, that is 16 ms per line, 3200 ms in all.
    QTest::newRow("large, with wait bytes")
        << false << "A" << 3000 / lines + 1 << QByteArray("P,>A")
        << QString::number(fpsim::Journal().documents().size()) + " documents, ";
}

// Print leaves the view as it found it: the "kept" line added beforehand is still the only line.
// It shows no message box and ends with a seconds status and Print enabled again.
void JournalPrintInfoCheckTest::print() {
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

// Empty strings in a row are not checked by info(), except at index 3, the report's real blank
// line. The wrapped row checks only the document count: 99 - 101 + 1 wraps to 4294967295. Free for
// 1000 - 1500 wraps to 2^64 - 500.
void JournalPrintInfoCheckTest::info_data() {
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

// The view is cleared first, so Save and SHA-1 start disabled. The callback on request 2, the Info
// request after the readiness check, records whether the other buttons are disabled while the
// exchange is under way.
void JournalPrintInfoCheckTest::info() {
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, lines);
    JournalOptions options;
    options.infoAnswer = answer;
    setJournal(options);
    form_->JnlData->appendLine(QStringLiteral("replaced"));
    form_->ClearBtClick();  // an empty view: Save and SHA-1 disabled
    // Info sends "I" whatever the request box holds.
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
        // A shown report always has nine lines. The "not P" row shows nothing at all.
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

// Return in the request box runs Info. The request count of 4, two requests per exchange, shows
// that Return in the view ran a second Info. Nine lines afterward show that the second report
// replaced the first rather than adding to it.
void JournalPrintInfoCheckTest::enterRunsInfo() {
    form_->InputBox->setFocus();
    QTest::keyClick(form_->InputBox, Qt::Key_Return);
    QCOMPARE(sim_->lastRequestData(), QByteArray("I"));
    form_->JnlData->setFocus();
    QTest::keyClick(form_->JnlData, Qt::Key_Return);
    QCOMPARE(sim_->requestCount(), 4);
    QCOMPARE(viewLines().size(), 9);
}

void JournalPrintInfoCheckTest::checkBranches_data() {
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

void JournalPrintInfoCheckTest::checkBranches() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    JournalOptions options;
    options.alteredZ = 2;
    options.noDataZ = 3;
    setJournal(options);
    const fpsim::Journal journal = sim_->journal();
    QCOMPARE(journal.zReport(1)->documentCount, 8u);  // as the rows above expect

    // The added line must be gone afterward, since the shown count must equal the row's count,
    // zero for the rows that show nothing.
    form_->JnlData->appendLine(QStringLiteral("replaced"));
    type(text);
    click(form_->CheckBt);
    // The request is "C," plus the typed text, sent even for a lower-case kind that then shows
    // nothing.
    QCOMPARE(sim_->lastRequestData(), "C," + text.toLatin1());
    QVERIFY(tk_->shown().empty());
    const QStringList shown = viewLines();
    QCOMPARE(shown.size(), lines.size());
    for (int k = 0; k < lines.size(); ++k) {
        if (lines[k] != "*") {
            QCOMPARE(shown[k], lines[k]);
        }
    }
    // Wildcard lines are checked exactly against the simulator's journal. The calculated digest of
    // Z-report 2 must equal the SHA-1 of its text, while the stored digest comes from the journal.
    if (text == "R1") {
        QCOMPARE(shown[1], "Z-report data and time: " + journal.zReport(1)->dateTime);
        QCOMPARE(shown[2], "Z-report SHA-1: " + journal.zReport(1)->storedDigest);
    } else if (text == "Z2") {
        QCOMPARE(shown[4], "SHA-1 (Journal):    " + journal.zReport(2)->storedDigest);
        QCOMPARE(shown[5], QStringLiteral("SHA-1 (Calculated): ") + Sha1(journal.zReportText(2)));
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

QTEST_MAIN(JournalPrintInfoCheckTest)
#include "test_journal_print_info_check.moc"
