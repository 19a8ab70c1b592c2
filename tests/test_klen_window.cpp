// The binary journal reader window against the simulated printer over a pseudo-terminal:
// the address check, a whole copy equal to the printer's journal, Stop and the close box
// during a read, an empty journal, a lost answer, and the menu item that opens it.

#include "app/TestForm.h"
#include "link/LinkState.h"
#include "readers/ReadKlenBin.h"
#include "readers/ReadProgress.h"
#include "sim/Memories.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "support/ModalWatcher.h"
#include "support/SimLink.h"
#include "support/TestFiles.h"
#include "support/When.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

class KlenWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        link_ = std::make_unique<SimLink>();
        QString error;
        QVERIFY2(link_->open(QStringLiteral("115200"), &error), qPrintable(error));
        Connected = true;
        form_ = std::make_unique<TReadKlenFrm>();
        path_ = dir_.filePath(QStringLiteral("journal.bin"));
        QFile::remove(path_);
    }
    void cleanup() {
        form_.reset();
        link_.reset();
    }

    void controls() {
        form_->show();
        QCOMPARE(form_->windowTitle(), QStringLiteral("Read Journal Binary"));
        QCOMPARE(form_->Label1->text(), QStringLiteral("Start &address (Hex):"));
        QCOMPARE(form_->AddrEdit->text(), QStringLiteral("0"));
        QCOMPARE(form_->AddrEdit->maxLength(), 9);
        QCOMPARE(form_->StartBt->text(), QStringLiteral("&Start"));
        QCOMPARE(form_->CancelBt->text(), QStringLiteral("S&top"));
        QVERIFY(form_->StartBt->isDefault());
    }

    // An address the window refuses leaves it open and asks nothing of the printer.
    void invalidAddress() {
        form_->show();
        form_->AddrEdit->setText(QStringLiteral("1a"));
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QCOMPARE(link_->tk.shownTexts(), QStringList{QStringLiteral("Invalid start address")});
        QCOMPARE(link_->tk.shown().front().title, QStringLiteral("Error"));
        QVERIFY(form_->isVisible());
        QCOMPARE(link_->sim.requestCount(), 0);
    }

    // The whole journal, from a start address, equals the printer's journal from there.
    void wholeJournal_data() {
        QTest::addColumn<QString>("start");
        QTest::newRow("from 0") << "0";
        QTest::newRow("from 1F (not a multiple of 64)") << "1F";
    }

    void wholeJournal() {
        QFETCH(QString, start);
        link_->sim.setRawJournalSize(16384);
        form_->show();
        form_->AddrEdit->setText(start);
        link_->tk.queueFileName(path_);
        QTest::keyClick(form_->AddrEdit, Qt::Key_Return);  // Enter presses Start
        QVERIFY(!form_->isVisible());
        QVERIFY(link_->tk.shown().empty());
        const quint64 from = start.toULongLong(nullptr, 16);
        const qint64 blocks = (16384 - from + 63) / 64;
        // Past the end the printer reads FF; the file holds whole blocks only.
        QByteArray expected = fpsim::JournalImage(from, 16384 - from);
        expected += QByteArray(blocks * 64 - expected.size(), char(0xFF));
        QCOMPARE(ReadAll(path_), expected);
        QCOMPARE(link_->sim.requestCount(), blocks + 1);
        QCOMPARE(form_->PrgLabel->text(),
                 QString::fromLatin1(KlenProgressText(from + blocks * 64, blocks * 64)));
        // Beside the address line: the bytes read and the rate.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^%1 bytes, [\\d,]+ bytes/s$").arg(GroupedNumber(blocks * 64)))
                     .match(form_->RateLb->text())
                     .hasMatch(),
                 qPrintable(form_->RateLb->text()));
    }

    // Stop, or the close box, during a read: the file holds the blocks read up to then,
    // in order, and the window closes once the read has stopped.
    void stopMidRead_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop") << "Stop";
        QTest::newRow("close box") << "close box";
        QTest::newRow("Escape") << "Escape";
    }

    void stopMidRead() {
        QFETCH(QString, how);
        link_->sim.setRawJournalSize(1 << 20);
        bool startEnabled = true;
        bool addressEnabled = true;
        When stop([&] { return link_->sim.requestCount() >= 3; },
                  [&] {
                      startEnabled = form_->StartBt->isEnabled();
                      addressEnabled = form_->AddrEdit->isEnabled();
                      if (how == "close box") {
                          form_->close();
                      } else if (how == "Escape") {
                          QTest::keyClick(form_.get(), Qt::Key_Escape);
                      } else {
                          QTest::mouseClick(form_->CancelBt, Qt::LeftButton);
                      }
                  });
        form_->show();
        link_->tk.queueFileName(path_);
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QVERIFY(stop.done());
        // Neither a second Start nor another address while the read runs.
        QVERIFY(!startEnabled);
        QVERIFY(!addressEnabled);
        QVERIFY(form_->StartBt->isEnabled());
        QVERIFY(form_->AddrEdit->isEnabled());
        QVERIFY(!form_->isVisible());
        const QByteArray saved = ReadAll(path_);
        QCOMPARE(saved.size() % 64, 0);
        QVERIFY(saved.size() >= 3 * 64);
        QVERIFY(saved.size() < (1 << 20));
        QCOMPARE(saved, fpsim::JournalImage(0, saved.size()));
        QCOMPARE(link_->sim.requestCount(), saved.size() / 64);
    }

    // Stop while the printer sends wait bytes without end: the read ends at once, with no
    // retry question; the file is empty and the window closes.
    void stopDuringEndlessWaitBytes() {
        link_->sim.setWaitBytes(500, 600000);
        When stop([&] { return link_->sim.requestCount() == 1; },
                  [&] { QTest::mouseClick(form_->CancelBt, Qt::LeftButton); });
        form_->show();
        link_->tk.queueFileName(path_);
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QVERIFY(stop.done());
        QVERIFY(!form_->isVisible());
        QVERIFY(link_->tk.shown().empty());
        QCOMPARE(ReadAll(path_), QByteArray());
        QCOMPARE(link_->sim.requestCount(), 1);
    }

    // A journal with nothing from the start address on: an empty file, and the window
    // closes without changing its label.
    void firstAnswerNotP() {
        link_->sim.setRawJournalSize(4096);
        form_->PrgLabel->setText(QStringLiteral("earlier"));
        {
            QFile old(path_);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content");
        }
        form_->show();
        form_->AddrEdit->setText(QStringLiteral("1000"));
        link_->tk.queueFileName(path_);
        link_->tk.queueAnswer(toolkit::Answer::Yes);
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QCOMPARE(link_->tk.shownTexts(), QStringList{QStringLiteral("File exists. Overwrite?")});
        QVERIFY(!form_->isVisible());
        QCOMPARE(ReadAll(path_), QByteArray());
        QCOMPARE(form_->PrgLabel->text(), QStringLiteral("earlier"));
        QCOMPARE(link_->sim.lastRequestData(), QByteArray("R,Q1000,64"));
    }

    // An answer lost mid-read ends the read: no block is written twice.
    void lostAnswerMidRead() {
        link_->sim.setRawJournalSize(1 << 20);
        When lose([&] { return link_->sim.requestCount() >= 3; },
                  [&] { link_->sim.setFault(fpsim::Fault::NoAnswer, 2); });
        form_->show();
        link_->tk.queueFileName(path_);
        link_->tk.queueAnswer(toolkit::Answer::Yes);  // to the retry question
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QVERIFY(lose.done());
        QVERIFY(!RetryRequested);  // the Yes asks for nothing after the read
        QVERIFY(!form_->isVisible());
        QCOMPARE(link_->tk.shownTexts(),
                 QStringList{QStringLiteral("No printer serponse. Retry?")});
        const QByteArray saved = ReadAll(path_);
        QVERIFY(saved.size() >= 2 * 64);
        QCOMPARE(saved, fpsim::JournalImage(0, saved.size()));
    }

    // Stop pressed before Start, in the same showing, carries over: Start creates (or
    // empties) the file and the window closes without reading a block. Shown again, the
    // window reads as usual.
    void stopBeforeStart() {
        link_->sim.setRawJournalSize(4096);
        form_->show();
        QTest::mouseClick(form_->CancelBt, Qt::LeftButton);
        link_->tk.queueFileName(path_);
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QVERIFY(!form_->isVisible());
        QCOMPARE(ReadAll(path_), QByteArray());
        QCOMPARE(link_->sim.requestCount(), 0);

        form_->show();
        link_->tk.queueFileName(path_);
        link_->tk.queueAnswer(toolkit::Answer::Yes);
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QCOMPARE(ReadAll(path_), fpsim::JournalImage(0, 4096));
    }

    // Cancelling the save dialog closes the window without a file.
    void saveDialogCancelled() {
        form_->show();
        QTest::mouseClick(form_->StartBt, Qt::LeftButton);
        QVERIFY(!form_->isVisible());
        QVERIFY(!QFile::exists(path_));
        QCOMPARE(link_->sim.requestCount(), 0);
    }

    void openedFromTheMenu() {
        TTestForm main;
        TestForm = &main;
        ReadKlenFrm = form_.get();
        ModalWatcher watcher([&](QDialog* shown) { QCOMPARE(shown, form_.get()); });
        main.ReadKlenBinM->trigger();
        QCOMPARE(watcher.shown(), 1);
        ReadKlenFrm = nullptr;
        TestForm = nullptr;
    }

private:
    std::unique_ptr<SimLink> link_;
    std::unique_ptr<TReadKlenFrm> form_;
    QTemporaryDir dir_;
    QString path_;
};

QTEST_MAIN(KlenWindowTest)
#include "test_klen_window.moc"
