// The audit window opened from the journal window, and the image digests and comparison
// under a memory dump, against the simulated printer.

#include "journal/Journal.h"
#include "journal/JournalAuditForm.h"
#include "readers/DumpForms.h"
#include "readers/DumpVerifyPanel.h"
#include "readers/ImageCompare.h"
#include "state/AppState.h"
#include "support/SimLink.h"
#include "support/When.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using fpsim::JournalOptions;

namespace {

void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList Verdicts(const QTableWidget* table) {
    QStringList verdicts;
    for (int r = 0; r < table->rowCount(); ++r) {
        verdicts << table->item(r, 0)->text() + QLatin1Char(' ') +
                        table->item(r, table->columnCount() - 1)->text();
    }
    return verdicts;
}

}  // namespace

class VerifyWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void auditFromJournalWindow();
    void auditCancelled();
    void savedTextAgainstDigests();
    void dumpDigestsAndCompare();
    void partialDump();

private:
    QString file(const QString& name) const { return dir_->filePath(name); }
    TJournalAuditForm* openAudit();

    std::unique_ptr<SimLink> link_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TJournalForm> journal_;
};

void VerifyWindowsTest::init() {
    link_ = std::make_unique<SimLink>();
    QString error;
    QVERIFY2(link_->open(QStringLiteral("115200"), &error), qPrintable(error));
    Connected = true;
    dir_ = std::make_unique<QTemporaryDir>();
}

void VerifyWindowsTest::cleanup() {
    journal_.reset();
    link_.reset();
    dir_.reset();
}

TJournalAuditForm* VerifyWindowsTest::openAudit() {
    journal_ = std::make_unique<TJournalForm>();
    journal_->show();
    if (!QTest::qWaitForWindowExposed(journal_.get()) || !journal_->AuditBt->isEnabled()) {
        return nullptr;
    }
    Click(journal_->AuditBt);
    TJournalAuditForm* audit = journal_->auditForm();
    return audit && audit->isVisible() ? audit : nullptr;
}

void VerifyWindowsTest::auditFromJournalWindow() {
    JournalOptions options;
    options.alteredZ = 2;
    link_->sim.setJournal(options);
    TJournalAuditForm* audit = openAudit();
    QVERIFY(audit);
    QVERIFY(!audit->SaveCsvBt->isEnabled());
    audit->PrinterVerdictBox->setChecked(true);
    Click(audit->StartBt);

    QCOMPARE(Verdicts(audit->Table),
             (QStringList{"1 matches", "2 differs", "3 matches", "4 matches", "5 matches",
                          "6 matches", "7 matches"}));
    QCOMPARE(audit->Table->item(1, 7)->text(), QStringLiteral("not equal"));
    QCOMPARE(audit->Table->item(1, 5)->text(),
             QString::fromLatin1(link_->sim.journal().zReport(2)->storedDigest));
    QCOMPARE(audit->ProgressLabel->text(), QStringLiteral("7 of 7 Z-reports"));
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("6 matches, 1 differs, 0 no data, 0 read failed"));
    QVERIFY(!audit->CancelBt->isEnabled());

    link_->tk.queueFileName(file(QStringLiteral("audit.csv")));
    Click(audit->SaveCsvBt);
    QCOMPARE(ReadFile(file(QStringLiteral("audit.csv"))), AuditCsv(audit->rows()));
    link_->tk.queueFileName(file(QStringLiteral("audit.html")));
    Click(audit->SaveHtmlBt);
    const QByteArray html = ReadFile(file(QStringLiteral("audit.html")));
    QVERIFY(html.contains("<tr class=\"differs\"><td>2</td>"));
    QVERIFY(link_->tk.shown().empty());

    // An invalid range is refused with a message and changes nothing.
    audit->RangeEdit->setText(QStringLiteral("Z4-1"));
    Click(audit->StartBt);
    QCOMPARE(link_->tk.shownTexts(),
             QStringList{"Invalid range \"Z4-1\": the last Z-report comes before the first"});
    QCOMPARE(audit->Table->rowCount(), 7);
}

void VerifyWindowsTest::auditCancelled() {
    TJournalAuditForm* audit = openAudit();
    QVERIFY(audit);
    When cancel([&] { return audit->Table->rowCount() == 2; },
                [&] {
                    QVERIFY(audit->CancelBt->isEnabled());
                    QVERIFY(!audit->StartBt->isEnabled());
                    QVERIFY(audit->ProgressLabel->text().startsWith(
                        QStringLiteral("2 of 7 Z-reports, about ")));
                    Click(audit->CancelBt);
                });
    Click(audit->StartBt);
    QVERIFY(cancel.done());
    QCOMPARE(Verdicts(audit->Table), (QStringList{"1 matches", "2 matches"}));
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("2 matches, 0 differs, 0 no data, 0 read failed (cancelled)"));
    QVERIFY(audit->SaveCsvBt->isEnabled());
    QVERIFY(audit->StartBt->isEnabled());

    // Cancel while the printer is slow to answer: the wait ends at once, the audit is
    // cancelled (not failed), and nothing is asked.
    link_->sim.setAnswerDelay(1500);
    const int before = link_->sim.requestCount();
    When cancelWaiting([&] { return link_->sim.requestCount() > before + 2; },
                       [&] { Click(audit->CancelBt); });
    Click(audit->StartBt);
    QVERIFY(cancelWaiting.done());
    QVERIFY2(audit->SummaryLabel->text().endsWith(QStringLiteral("(cancelled)")),
             qPrintable(audit->SummaryLabel->text()));
    QVERIFY(!Verdicts(audit->Table).join(QLatin1Char(' ')).contains(QStringLiteral("failed")));
    QVERIFY(link_->tk.shown().empty());
}

void VerifyWindowsTest::savedTextAgainstDigests() {
    // A text saved from the journal window (Read "A", Save to File) before Z-report 3
    // was altered; the printer's digests are read afterwards, and a digests file is the
    // audit's own CSV.
    journal_ = std::make_unique<TJournalForm>();
    journal_->show();
    QVERIFY(QTest::qWaitForWindowExposed(journal_.get()));
    journal_->InputBox->setText(QStringLiteral("A"));
    Click(journal_->ReadBt);
    link_->tk.queueFileName(file(QStringLiteral("journal.txt")));
    Click(journal_->SaveBt);
    JournalOptions options;
    options.alteredZ = 3;
    link_->sim.setJournal(options);
    Click(journal_->AuditBt);
    TJournalAuditForm* audit = journal_->auditForm();
    QVERIFY(audit);

    link_->tk.queueFileName(file(QStringLiteral("journal.txt")));
    Click(audit->SavedTextBt);
    QCOMPARE(Verdicts(audit->Table),
             (QStringList{"1 matches", "2 matches", "3 matches", "4 matches", "5 matches",
                          "6 matches", "7 matches"}));

    // The altered journal read and saved now, against digests kept in a file.
    journal_->InputBox->setText(QStringLiteral("A"));
    Click(journal_->ReadBt);
    link_->tk.queueFileName(file(QStringLiteral("altered.txt")));
    Click(journal_->SaveBt);
    WriteFile(file(QStringLiteral("digests.csv")), AuditCsv(audit->rows()));
    link_->tk.queueFileName(file(QStringLiteral("altered.txt")));
    link_->tk.queueFileName(file(QStringLiteral("digests.csv")));
    Click(audit->DigestsFileBt);
    QCOMPARE(Verdicts(audit->Table),
             (QStringList{"1 matches", "2 matches", "3 differs", "4 matches", "5 matches",
                          "6 matches", "7 matches"}));
    QVERIFY(link_->tk.shown().empty());

    // A digests file that is not one is refused with a message; the table stays.
    WriteFile(file(QStringLiteral("bad.csv")), "Z1 1234\n");
    link_->tk.queueFileName(file(QStringLiteral("altered.txt")));
    link_->tk.queueFileName(file(QStringLiteral("bad.csv")));
    Click(audit->DigestsFileBt);
    QCOMPARE(link_->tk.shownTexts(),
             QStringList{"bad.csv: Line 1: the digest is not 40 hexadecimal digits"});
    QCOMPARE(audit->Table->rowCount(), 7);
}

void VerifyWindowsTest::dumpDigestsAndCompare() {
    link_->sim.setFiscalMemorySize(64);
    TMemForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.Verify->CompareBt->isEnabled());
    Click(form.ReadBt);
    QCOMPARE(form.lastEnd(), DumpEnd::AllBlocks);
    const QByteArray image = DumpImage();
    QCOMPARE(image.size(), 65536);
    const ImageDigests digests = DigestImage(image);
    QCOMPARE(form.Verify->DigestLabel->text(), QStringLiteral("Length: 65,536 bytes    CRC-32: ") +
                                                   QString::fromLatin1(Crc32Text(digests.crc32)) +
                                                   QStringLiteral("\nSHA-256: ") +
                                                   QString::fromLatin1(digests.sha256));

    WriteFile(file(QStringLiteral("same.rom")), image);
    link_->tk.queueFileName(file(QStringLiteral("same.rom")));
    Click(form.Verify->CompareBt);
    QCOMPARE(form.Verify->ResultLabel->text(), QStringLiteral("Equal to the reference"));

    QByteArray other = image;
    other[0x1234] = char(other[0x1234] ^ 1);
    other[0x2000] = char(other[0x2000] ^ 1);
    WriteFile(file(QStringLiteral("other.rom")), other + "tail");
    link_->tk.queueFileName(file(QStringLiteral("other.rom")));
    Click(form.Verify->CompareBt);
    QCOMPARE(
        form.Verify->ResultLabel->text(),
        QStringLiteral("2 bytes differ\nFirst differences at: 01234 02000\n"
                       "Length differs: image 65,536 bytes, reference 65,540 bytes (-4 bytes)"));
    // The view shows the line of the first difference, selected.
    QCOMPARE(form.FlashData->textCursor().block().blockNumber(), 0x123);
    QVERIFY(form.FlashData->textCursor().selectedText().startsWith(QStringLiteral("01230  ")));

    // A reference that cannot be read is said so; the result before stays.
    link_->tk.queueFileName(dir_->path());
    Click(form.Verify->CompareBt);
    QCOMPARE(link_->tk.shownTexts().size(), 1);
    QVERIFY(link_->tk.shownTexts().first().endsWith(QStringLiteral(": it is not a regular file")));
    QVERIFY(form.Verify->ResultLabel->text().startsWith(QStringLiteral("2 bytes differ")));

    // Shown afresh, the window has no image to compare.
    form.hide();
    form.show();
    QVERIFY(!form.Verify->CompareBt->isEnabled());
    QVERIFY(form.Verify->DigestLabel->text().isEmpty());
}

void VerifyWindowsTest::partialDump() {
    TCodeForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    When cancel([&] { return link_->sim.requestCount() == 12; }, [&] { Click(form.CancelBt); });
    Click(form.ReadBt);
    QCOMPARE(form.lastEnd(), DumpEnd::Cancelled);
    QVERIFY(form.Verify->DigestLabel->text().contains(
        QStringLiteral("bytes (partial image: the read was cancelled)")));
    WriteFile(file(QStringLiteral("code.bin")), DumpImage());
    link_->tk.queueFileName(file(QStringLiteral("code.bin")));
    Click(form.Verify->CompareBt);
    QCOMPARE(
        form.Verify->ResultLabel->text(),
        QStringLiteral("Equal to the reference\nThe image is partial: the read was cancelled"));
}

QTEST_MAIN(VerifyWindowsTest)
#include "test_verify_windows.moc"
