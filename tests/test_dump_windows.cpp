// The code memory and fiscal memory windows against the simulated printer over a
// pseudo-terminal: whole reads saved and compared with the printer's memories, a failed
// block, a lost answer, Cancel, closing during a read, a failed readiness check, saving.

#include "app/TestForm.h"
#include "link/LinkState.h"
#include "link/StatusDlg.h"
#include "readers/DumpForms.h"
#include "sim/Memories.h"
#include "state/AppState.h"
#include "state/MainWindowHooks.h"
#include "state/Windows.h"
#include "support/ModalWatcher.h"
#include "support/SimLink.h"
#include "support/TestFiles.h"
#include "support/When.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

QString Line(const TDumpForm& form, int k) {
    return form.FlashData->lineText(k);
}
int Lines(const TDumpForm& form) {
    return form.FlashData->lineCount();
}

struct Buttons {
    bool read, cancel, save;
    bool operator==(const Buttons& o) const {
        return read == o.read && cancel == o.cancel && save == o.save;
    }
};
Buttons ButtonsOf(const TDumpForm& form) {
    return {form.ReadBt->isEnabled(), form.CancelBt->isEnabled(), form.SaveBt->isEnabled()};
}
const Buttons kDone{true, false, true};

}  // namespace

class DumpWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        link_ = std::make_unique<SimLink>();
        QString error;
        QVERIFY2(link_->open(QStringLiteral("115200"), &error), qPrintable(error));
        Connected = true;
        status_ = std::make_unique<TStatusDlg>();
        StatusDlg = status_.get();
        code_ = std::make_unique<TCodeForm>();
        mem_ = std::make_unique<TMemForm>();
        DumpLength = 0;
    }
    void cleanup() {
        code_.reset();
        mem_.reset();
        StatusDlg = nullptr;
        status_.reset();
        link_.reset();
    }

    void captionsAndIdle() {
        QCOMPARE(code_->windowTitle(), QStringLiteral("Read code memory (Firmware)"));
        QCOMPARE(mem_->windowTitle(), QStringLiteral("Read Fiscal Memory"));
        for (TDumpForm* form :
             {static_cast<TDumpForm*>(code_.get()), static_cast<TDumpForm*>(mem_.get())}) {
            form->show();
            QCOMPARE(ButtonsOf(*form), (Buttons{true, false, false}));
            QCOMPARE(form->ReadBt->text(), QStringLiteral("&Read"));
            QCOMPARE(form->CancelBt->text(), QStringLiteral("&Cancel"));
            QCOMPARE(form->SaveBt->text(), QStringLiteral("&Save"));
            QCOMPARE(form->PrgBar->maximum(), 255);
            form->hide();
        }
    }

    // A whole code memory read: 3072 blocks, 12,288 lines, and a saved file equal to the
    // printer's code memory. Saving over an existing file asks "Rewrite?".
    void fullCodeMemoryRead() {
        code_->show();
        QTest::mouseClick(code_->ReadBt, Qt::LeftButton);
        QCOMPARE(code_->lastEnd(), DumpEnd::AllBlocks);
        QCOMPARE(ButtonsOf(*code_), kDone);
        QCOMPARE(DumpLength, 196608);
        QCOMPARE(link_->sim.requestCount(), 2 + 3072);
        QCOMPARE(Lines(*code_), 12288);
        QCOMPARE(Line(*code_, 0).left(7), QStringLiteral("00000  "));
        QCOMPARE(Line(*code_, 4096).left(7), QStringLiteral("10000  "));
        QCOMPARE(Line(*code_, 12287).left(7), QStringLiteral("2FFF0  "));
        QCOMPARE(code_->PrgBar->value(), 255);
        QVERIFY(link_->tk.shown().empty());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("code.bin"));
        link_->tk.queueFileName(path);
        QTest::mouseClick(code_->SaveBt, Qt::LeftButton);
        QCOMPARE(link_->tk.lastFileFilter(), QStringLiteral("Code memory data (*.bin)"));
        QCOMPARE(link_->tk.lastFileTitle(), QStringLiteral("Save Code Memory Data"));
        QCOMPARE(link_->tk.lastFileSuffix(), QStringLiteral("BIN"));
        QCOMPARE(ReadAll(path), fpsim::CodeMemoryImage());

        link_->tk.queueFileName(path);
        link_->tk.queueAnswer(toolkit::Answer::No);
        QTest::mouseClick(code_->SaveBt, Qt::LeftButton);
        QCOMPARE(link_->tk.shownTexts(), QStringList{QStringLiteral("File exists. Rewrite?")});
        QCOMPARE(link_->tk.shown().front().title, QStringLiteral("Warning"));
        QVERIFY(code_->SaveBt->isEnabled());
    }

    // The fiscal memory's ninth byte gives its size; the saved file is the whole memory,
    // also over a longer older file.
    void fiscalMemorySizes_data() {
        QTest::addColumn<int>("kib");
        QTest::newRow("64 KiB") << 64;
        QTest::newRow("128 KiB") << 128;
        QTest::newRow("256 KiB") << 256;
    }

    void fiscalMemorySizes() {
        QFETCH(int, kib);
        link_->sim.setFiscalMemorySize(kib);
        mem_->show();
        QTest::mouseClick(mem_->ReadBt, Qt::LeftButton);
        QCOMPARE(mem_->lastEnd(), DumpEnd::AllBlocks);
        QCOMPARE(DumpLength, kib * 1024);
        QCOMPARE(link_->sim.requestCount(), 2 + kib * 16);
        QCOMPARE(Lines(*mem_), kib * 64);
        QCOMPARE(mem_->PrgBar->value(), 255);
        QCOMPARE(ButtonsOf(*mem_), kDone);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fm.rom"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(262144 + 100, 'x'));
        }
        link_->tk.queueFileName(path);
        link_->tk.queueAnswer(toolkit::Answer::Yes);
        QTest::mouseClick(mem_->SaveBt, Qt::LeftButton);
        QCOMPARE(link_->tk.shownTexts(), QStringList{QStringLiteral("File exists. Overwrite?")});
        QCOMPARE(link_->tk.lastFileFilter(), QStringLiteral("Fiscal memory data (*.rom)"));
        QCOMPARE(link_->tk.lastFileTitle(), QStringLiteral("Save Fiscal Printer Data"));
        QCOMPARE(link_->tk.lastFileSuffix(), QStringLiteral("ROM"));
        QCOMPARE(ReadAll(path), fpsim::FiscalMemoryImage(kib));

        // Shown again, the fiscal memory window starts with an empty view.
        mem_->hide();
        mem_->show();
        QCOMPARE(Lines(*mem_), 0);
        QCOMPARE(ButtonsOf(*mem_), (Buttons{true, false, false}));
    }

    // A block the printer refuses: the status dialog once, then the 48-byte request at the
    // same address. Its answer is taken when it arrives, not when it is lost.
    void failedBlock_data() {
        QTest::addColumn<bool>("finalLost");
        QTest::newRow("final block answered") << false;
        QTest::newRow("final block lost") << true;
    }

    void failedBlock() {
        QFETCH(bool, finalLost);
        link_->sim.setUnreadableArea(fpsim::Memory::Fiscal, {0x1000, 0x1040, false});
        ModalWatcher watcher([&](QDialog* shown) {
            QCOMPARE(shown, status_.get());
            QVERIFY(status_->StatusBox(1, 1)->isChecked());  // "Command not permitted"
            // The area reads again, or the answer to the next request is lost.
            link_->sim.setUnreadableArea(fpsim::Memory::Fiscal, {});
            if (finalLost) {
                link_->sim.setFault(fpsim::Fault::NoAnswer, 2);
            }
        });
        link_->tk.queueAnswer(toolkit::Answer::Yes);  // to the retry question, if asked
        mem_->show();
        QTest::mouseClick(mem_->ReadBt, Qt::LeftButton);
        QCOMPARE(watcher.shown(), 1);
        QVERIFY(!RetryRequested);  // the Yes asks for nothing after the read
        QCOMPARE(mem_->lastEnd(), DumpEnd::BlockFailed);
        QCOMPARE(link_->sim.lastRequestData(), QByteArray("01000,48"));
        QCOMPARE(ButtonsOf(*mem_), kDone);
        const int stored = finalLost ? 0x1000 : 0x1000 + 48;
        QCOMPARE(DumpLength, stored);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(DumpBuffer), DumpLength),
                 fpsim::FiscalMemoryImage(128).left(stored));
        QCOMPARE(Lines(*mem_), stored / 16);
        QCOMPARE(
            link_->tk.shownTexts(),
            finalLost ? QStringList{QStringLiteral("No printer serponse. Retry?")} : QStringList());
    }

    // Cancel while the first block is on the line: that block is kept and shown, nothing
    // more is asked, and Save writes 64 bytes.
    void cancelDuringFirstBlock() {
        link_->sim.setPacing(true, 1200);  // a block answer takes over a second
        When cancel([&] { return link_->sim.requestCount() == 3; },
                    [&] { QTest::mouseClick(code_->CancelBt, Qt::LeftButton); });
        code_->show();
        QTest::mouseClick(code_->ReadBt, Qt::LeftButton);
        QVERIFY(cancel.done());
        QCOMPARE(code_->lastEnd(), DumpEnd::Cancelled);
        QCOMPARE(link_->sim.requestCount(), 3);
        QCOMPARE(DumpLength, 64);
        QCOMPARE(Lines(*code_), 4);
        QCOMPARE(ButtonsOf(*code_), kDone);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.bin"));
        link_->tk.queueFileName(path);
        QTest::mouseClick(code_->SaveBt, Qt::LeftButton);
        QCOMPARE(ReadAll(path), fpsim::CodeMemoryImage().left(64));
    }

    // A printer that keeps sending wait bytes: Cancel during the readiness check still
    // ends the read at once, as Cancel before the first block does; nothing is asked.
    void cancelDuringEndlessWaitBytes() {
        link_->sim.setWaitBytes(500, 600000);
        When cancel([&] { return link_->sim.requestCount() == 1; },
                    [&] { QTest::mouseClick(code_->CancelBt, Qt::LeftButton); });
        code_->show();
        QTest::mouseClick(code_->ReadBt, Qt::LeftButton);
        QVERIFY(cancel.done());
        QCOMPARE(code_->lastEnd(), DumpEnd::Cancelled);
        QCOMPARE(link_->sim.requestCount(), 1);
        QCOMPARE(DumpLength, 0);
        QCOMPARE(ButtonsOf(*code_), kDone);
        QVERIFY(link_->tk.shown().empty());
    }

    // The port going away during a read (an adapter pulled out): the main window says so,
    // once; no status dialog and no "Serial port not open" follow.
    void portLostDuringRead() {
        TTestForm main;  // tells the operator that the port is gone
        ModalWatcher watcher;
        When pull([&] { return link_->sim.requestCount() >= 5; }, [&] { link_->sim.stop(); });
        code_->show();
        QTest::mouseClick(code_->ReadBt, Qt::LeftButton);
        QVERIFY(pull.done());
        QCoreApplication::processEvents();  // the loss is reported from the event loop
        QCOMPARE(code_->lastEnd(), DumpEnd::PortLost);
        QCOMPARE(watcher.shown(), 0);
        QVERIFY2(link_->tk.shownTexts().size() == 1,
                 qPrintable(link_->tk.shownTexts().join(QStringLiteral(" | "))));
        QVERIFY(link_->tk.shownTexts().front().startsWith("The serial port is gone"));
        QCOMPARE(ButtonsOf(*code_), kDone);
        QCOMPARE(DumpLength % 64, 0);
    }

    // Closing the window during a read stops the read first; the window then closes.
    // Escape during a read presses Cancel: the read stops and the window stays.
    void closeDuringRead_data() {
        QTest::addColumn<bool>("escape");
        QTest::addColumn<int>("atRequest");  // closed while this request is on the line
        QTest::addColumn<int>("stored");
        QTest::newRow("close box, second block") << false << 4 << 128;
        QTest::newRow("Escape, second block") << true << 4 << 128;
        QTest::newRow("close box, first readiness check") << false << 1 << 0;
    }

    void closeDuringRead() {
        QFETCH(bool, escape);
        QFETCH(int, atRequest);
        QFETCH(int, stored);
        link_->sim.setPacing(true, 1200);
        When close([&] { return link_->sim.requestCount() == atRequest; },
                   [&] {
                       if (escape) {
                           QTest::keyClick(mem_.get(), Qt::Key_Escape);
                       } else {
                           mem_->close();
                       }
                   });
        mem_->show();
        QTest::mouseClick(mem_->ReadBt, Qt::LeftButton);
        QVERIFY(close.done());
        QCOMPARE(mem_->isVisible(), escape);
        QCOMPARE(mem_->lastEnd(), DumpEnd::Cancelled);
        QCOMPARE(link_->sim.requestCount(), atRequest);
        QCOMPARE(DumpLength, stored);
    }

    // The bar tells how far the read is and how long is left, the main window's panel
    // runs meanwhile, and the end says the bytes and the time; a read that stops early
    // marks its image partial, and Save proposes a name that says so.
    void progressAtScreenRate() {
        // Counts the bar's repaints while a whole fiscal memory (1,024 blocks, a few
        // milliseconds each on an unpaced line) is read.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        link_->sim.setFiscalMemorySize(64);
        mem_->show();
        QVERIFY(QTest::qWaitForWindowExposed(mem_.get()));
        QSignalSpy values(mem_->PrgBar, &QProgressBar::valueChanged);
        mem_->PrgBar->installEventFilter(&counter);
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::mouseClick(mem_->ReadBt, Qt::LeftButton);
        const qint64 ms = elapsed.elapsed();
        QCOMPARE(mem_->lastEnd(), DumpEnd::AllBlocks);
        QCOMPARE(mem_->PrgBar->value(), 255);
        // At most one update a screen interval (33 ms), the first and the last one aside.
        const qint64 most = ms / 33 + 3;
        QVERIFY2(
            values.count() <= most,
            qPrintable(QStringLiteral("%1 value changes in %2 ms").arg(values.count()).arg(ms)));
        // One repaint per update shown (not one for the value and one for the text), give
        // or take the end's own (the buttons' changes, the final text); a loaded machine
        // may split those further, so the bound is on the updates, not on the time.
        QVERIFY2(counter.paints <= values.count() + 2,
                 qPrintable(QStringLiteral("%1 repaints for %2 value changes in %3 ms")
                                .arg(counter.paints)
                                .arg(values.count())
                                .arg(ms)));
    }

    void progressAndPartialImage() {
        QList<QByteArray> panel;
        struct Hooks {
            explicit Hooks(QList<QByteArray>* panel) {
                InstallMainWindowHooks(this,
                                       {nullptr, [panel](const QByteArray& t) { *panel << t; }});
            }
            ~Hooks() { UninstallMainWindowHooks(this); }
        } hooks(&panel);
        link_->sim.setFiscalMemorySize(64);
        // Each answer a millisecond late, so that the half-way point comes well after the
        // first screen interval on the fastest machine and the bar has shown its text.
        link_->sim.setAnswerDelay(1);
        QString during;
        When half([&] { return link_->sim.requestCount() >= 2 + 512; },
                  [&] { during = mem_->PrgBar->text(); });
        mem_->show();
        QTest::mouseClick(mem_->ReadBt, Qt::LeftButton);
        QVERIFY(half.done());
        QVERIFY2(QRegularExpression("^\\d\\d%, [\\d,]+ of 65,536 bytes, \\d+:\\d\\d left$")
                     .match(during)
                     .hasMatch(),
                 qPrintable(during));
        QVERIFY2(QRegularExpression("^65,536 bytes in \\d+\\.\\d\\d seconds$")
                     .match(mem_->PrgBar->text())
                     .hasMatch(),
                 qPrintable(mem_->PrgBar->text()));
        QVERIFY(!mem_->partial());
        QVERIFY(!panel.isEmpty());
        QVERIFY(panel.last().endsWith(" seconds\r\n"));

        const int before = link_->sim.requestCount();
        When cancel([&] { return link_->sim.requestCount() >= before + 12; },
                    [&] { QTest::keyClick(mem_.get(), Qt::Key_Escape); });
        QTest::mouseClick(mem_->ReadBt, Qt::LeftButton);
        QVERIFY(mem_->isVisible());
        QVERIFY(mem_->partial());
        QVERIFY2(mem_->PrgBar->text().startsWith(
                     QStringLiteral("Partial image: %1 of 65,536 bytes in ").arg(DumpLength)),
                 qPrintable(mem_->PrgBar->text()));
        QTest::mouseClick(mem_->SaveBt, Qt::LeftButton);  // the dialog is cancelled
        QVERIFY2(QRegularExpression(
                     "/fiscal-memory_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_partial\\.rom$")
                     .match(link_->tk.lastFileDirectory())
                     .hasMatch(),
                 qPrintable(link_->tk.lastFileDirectory()));
    }

    // A failed readiness check: no block is asked for, nothing is said, Read stays
    // disabled until the window is shown again.
    void checkFails_data() {
        QTest::addColumn<bool>("code");
        QTest::addColumn<bool>("cancelEnabled");
        QTest::newRow("code memory") << true << true;
        QTest::newRow("fiscal memory") << false << false;
    }

    void checkFails() {
        QFETCH(bool, code);
        QFETCH(bool, cancelEnabled);
        TDumpForm& form = code ? static_cast<TDumpForm&>(*code_) : *mem_;
        link_->sim.setStatusBit(1, 1, true);  // "Command not permitted"
        DumpLength = 640;
        form.show();
        QTest::mouseClick(form.ReadBt, Qt::LeftButton);
        QCOMPARE(form.lastEnd(), DumpEnd::CheckFailed);
        QCOMPARE(link_->sim.requestCount(), 1);
        QVERIFY(link_->tk.shown().empty());
        QCOMPARE(ButtonsOf(form), (Buttons{false, cancelEnabled, false}));
        QCOMPARE(DumpLength, 640);
        form.hide();
        form.show();
        QCOMPARE(ButtonsOf(form), (Buttons{true, false, false}));
    }

    // The main window's menu items open the two windows, modally.
    void openedFromTheMenu() {
        TTestForm main;
        TestForm = &main;
        CodeForm = code_.get();
        MemForm = mem_.get();
        QList<QDialog*> opened;
        ModalWatcher watcher([&](QDialog* shown) {
            QVERIFY(shown->isModal());
            opened << shown;
        });
        main.ReadFirmwareM->trigger();
        main.ReadFMemM->trigger();
        QCOMPARE(opened, (QList<QDialog*>{code_.get(), mem_.get()}));
        CodeForm = nullptr;
        MemForm = nullptr;
        TestForm = nullptr;
    }

private:
    std::unique_ptr<SimLink> link_;
    std::unique_ptr<TStatusDlg> status_;
    std::unique_ptr<TCodeForm> code_;
    std::unique_ptr<TMemForm> mem_;
};

QTEST_MAIN(DumpWindowsTest)
#include "test_dump_windows.moc"
