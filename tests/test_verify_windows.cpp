// The audit window opened from the journal window, and the image digests and comparison
// under a memory dump, against the simulated printer.

#include "journal/Journal.h"
#include "journal/JournalAuditForm.h"
#include "link/SerialPort.h"
#include "readers/DumpForms.h"
#include "readers/DumpVerifyPanel.h"
#include "readers/ImageCompare.h"
#include "state/AppState.h"
#include "support/SimLink.h"
#include "support/When.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Version.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using fpsim::JournalOptions;

namespace {

// Drives the journal audit window and the memory-dump verify panel against the simulated printer
// with clicks, then checks table rows, summary texts and colours, saved CSV and HTML files, and
// digest comparison results. Each test gets a freshly opened simulated link, the shared Connected
// flag set and a new temporary directory from init, and cleanup releases them. File dialogs are
// answered by queuing names on link_->tk before the click that asks for them, in the order they
// are asked. Messages shown to the user are read back from tk, and an empty list means none
// appeared. A When object is built before a click that runs an operation and checked with done()
// afterwards, which is how Cancel gets pressed while an audit or read is under way.
void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// A file that cannot be opened yields an empty array, so a save that wrote nothing fails the later
// QCOMPARE rather than this read.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns only from this helper on failure; the failure is still recorded against the
// calling test.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each entry joins column 0, the Z-report number, with column 1, the verdict, for example "2
// differs". Every row must have both items, because item() gives null for an empty cell.
QStringList Verdicts(const QTableWidget* table) {
    QStringList verdicts;
    for (int r = 0; r < table->rowCount(); ++r) {
        verdicts << table->item(r, 0)->text() + QLatin1Char(' ') + table->item(r, 1)->text();
    }
    return verdicts;
}

}  // namespace

// Qt Test runs each private slot as a test function, with init before it and cleanup after it.
class VerifyWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void auditFromJournalWindow();
    void auditCancelled();
    void auditOfNothing();
    void savedTextAgainstDigests();
    void offlineAuditCancelled();
    void dumpDigestsAndCompare();
    void partialDump();

private:
    // The path lies in the per-test temporary directory, so it is only valid between init and
    // cleanup.
    QString file(const QString& name) const { return dir_->filePath(name); }
    TJournalAuditForm* openAudit();

    std::unique_ptr<SimLink> link_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Keeps the journal window alive for the whole test, so the audit form reached through
    // auditForm() stays reachable after openAudit returns.
    std::unique_ptr<TJournalForm> journal_;
};

void VerifyWindowsTest::init() {
    link_ = std::make_unique<SimLink>();
    QString error;
    QVERIFY2(link_->open(QStringLiteral("115200"), &error), qPrintable(error));
    // The shared application state is marked connected because the port was opened directly
    // through the link rather than by the windows.
    Connected = true;
    dir_ = std::make_unique<QTemporaryDir>();
}

void VerifyWindowsTest::cleanup() {
    // The window goes first, then the link, then the directory, so nothing that is still open is
    // left using the link or the saved files.
    journal_.reset();
    link_.reset();
    dir_.reset();
}

// Returns null if the window never shows, if the Audit button is disabled, or if no visible audit
// form results, so callers only need to QVERIFY the pointer.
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
    // Makes Z-report 2's journal text disagree with its stored digest, which gives one "differs"
    // among the seven Z-reports.
    options.alteredZ = 2;
    link_->sim.setJournal(options);
    TJournalAuditForm* audit = openAudit();
    QVERIFY(audit);
    // Save CSV stays disabled until an audit has produced rows.
    QVERIFY(!audit->SaveCsvBt->isEnabled());
    // Asks for the printer's own verdict as well, which fills column 6, "not equal" for Z-report
    // 2.
    audit->PrinterVerdictBox->setChecked(true);
    Click(audit->StartBt);

    QCOMPARE(Verdicts(audit->Table),
             (QStringList{"1 matches", "2 differs", "3 matches", "4 matches", "5 matches",
                          "6 matches", "7 matches"}));
    // The verdict stays in view beside the number; the digests come last.
    QCOMPARE(audit->Table->horizontalHeaderItem(1)->text(), QStringLiteral("Verdict"));
    QCOMPARE(audit->Table->item(1, 6)->text(), QStringLiteral("not equal"));
    // Column 7 carries the digest stored in the simulated printer, byte for byte.
    QCOMPARE(audit->Table->item(1, 7)->text(),
             QString::fromLatin1(link_->sim.journal().zReport(2)->storedDigest));
    QCOMPARE(audit->ProgressLabel->text(), QStringLiteral("7 of 7 Z-reports"));
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("6 matches, 1 differs, 0 no data, 0 read failed"));
    // Any "differs" colours the summary red; an all-matching audit uses the green #007000 checked
    // at the end.
    QVERIFY(audit->SummaryLabel->styleSheet().contains(QStringLiteral("#c00000")));
    QVERIFY(!audit->CancelBt->isEnabled());

    // The saved files say when, where, with what and over which range the audit ran.
    const QDateTime now = link_->tk.wallClock();
    link_->tk.queueFileName(file(QStringLiteral("audit.csv")));
    Click(audit->SaveCsvBt);
    const QByteArray csv = ReadFile(file(QStringLiteral("audit.csv")));
    // The saved bytes must equal AuditCsv over the same rows and about(), and that same function
    // produces the digests file used in savedTextAgainstDigests.
    QCOMPARE(csv, AuditCsv(audit->rows(), audit->about()));
    // Lines end in CRLF, so splitting on '\n' leaves a trailing '\r' on each. The first seven are
    // six '#' header lines and the column header.
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.mid(0, 7),
             (QList<QByteArray>{"# Journal audit: the printer's stored digests\r",
                                "# Date: " + audit->about().date + '\r',
                                "# Port: " + link_->sim.portPath().toLocal8Bit() + '\r',
                                QByteArray("# Tool: Tarvik ") + toolkit::VersionText() + '\r',
                                "# Range: all\r",
                                "# Totals: 7 Z-reports: 6 matches, 1 differs, 0 no data, 0 "
                                "read failed\r",
                                "Z-report,verdict,document,date and time,lines,bytes,printer "
                                "verdict,stored digest,computed digest,note\r"}));
    const QDateTime dated =
        QDateTime::fromString(QString::fromLatin1(audit->about().date), Qt::ISODate);
    QVERIFY(qAbs(dated.secsTo(now)) < 60);
    link_->tk.queueFileName(file(QStringLiteral("audit.html")));
    Click(audit->SaveHtmlBt);
    const QByteArray html = ReadFile(file(QStringLiteral("audit.html")));
    QVERIFY(html.contains("<tr class=\"differs\"><td>2</td><td>differs</td>"));
    QVERIFY(html.contains("Range: all<br>"));
    QVERIFY(link_->tk.shown().empty());

    // An invalid range is refused with a message and changes nothing.
    audit->RangeEdit->setText(QStringLiteral("Z4-1"));
    Click(audit->StartBt);
    QCOMPARE(link_->tk.shownTexts(),
             QStringList{"Invalid range \"Z4-1\": the last Z-report comes before the first"});
    QCOMPARE(audit->Table->rowCount(), 7);
    QVERIFY(!audit->rowsAreEarlier());

    // The window opened again with the port connected again since (another printer may
    // be there): the rows are shown as an earlier audit's, not as the printer's now.
    audit->close();
    // Closing and reopening the port counts as a reconnection, so the kept rows must be flagged as
    // an earlier audit.
    ClosePort();
    QVERIFY(OpenPort(0, QStringLiteral("115200")));
    // The same audit form is shown again, which is why the old audit pointer is still used here.
    Click(journal_->AuditBt);
    QVERIFY(audit->isVisible());
    QVERIFY(audit->rowsAreEarlier());
    QCOMPARE(audit->Table->rowCount(), 7);
    QVERIFY2(
        audit->SummaryLabel->text().startsWith(
            QStringLiteral("Earlier audit, of the printer on %1 at ").arg(link_->sim.portPath())),
        qPrintable(audit->SummaryLabel->text()));
    // A new audit is the printer's now.
    audit->RangeEdit->setText(QStringLiteral("Z1"));
    Click(audit->StartBt);
    QVERIFY(!audit->rowsAreEarlier());
    QCOMPARE(Verdicts(audit->Table), QStringList{"1 matches"});
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("1 matches, 0 differs, 0 no data, 0 read failed"));
    QVERIFY(audit->SummaryLabel->styleSheet().contains(QStringLiteral("#007000")));
}

void VerifyWindowsTest::auditCancelled() {
    TJournalAuditForm* audit = openAudit();
    QVERIFY(audit);
    // This fires once two rows exist. At that moment Cancel must be enabled, Start disabled, and
    // the progress text must count 2 of 7.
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
    // The rows finished before Cancel are kept, the summary is marked cancelled, and both Save and
    // Start come back.
    QCOMPARE(Verdicts(audit->Table), (QStringList{"1 matches", "2 matches"}));
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("2 matches, 0 differs, 0 no data, 0 read failed (cancelled)"));
    QVERIFY(audit->SaveCsvBt->isEnabled());
    QVERIFY(audit->StartBt->isEnabled());

    // Cancel while the printer is slow to answer: the wait ends at once, the audit is
    // cancelled (not failed), and nothing is asked.
    link_->sim.setAnswerDelay(1500);
    // The baseline count makes the condition "more than two new requests", so the audit is already
    // past its start when Cancel is pressed.
    const int before = link_->sim.requestCount();
    When cancelWaiting([&] { return link_->sim.requestCount() > before + 2; },
                       [&] { Click(audit->CancelBt); });
    Click(audit->StartBt);
    QVERIFY(cancelWaiting.done());
    QVERIFY2(audit->SummaryLabel->text().endsWith(QStringLiteral("(cancelled)")),
             qPrintable(audit->SummaryLabel->text()));
    // A wait that was cut short must not become a "read failed" row.
    QVERIFY(!Verdicts(audit->Table).join(QLatin1Char(' ')).contains(QStringLiteral("failed")));
    QVERIFY(link_->tk.shown().empty());
}

// An "I" answer that gives no Z-report to audit is shown in red with the answer, not as
// an audit with nothing wrong.
void VerifyWindowsTest::auditOfNothing() {
    JournalOptions options;
    // According to the expected summary, this answer puts the first Z-report at 9 and the last at
    // 3, so the range to audit is empty.
    options.infoAnswer = "P,1000,200,9,3,1,2";
    link_->sim.setJournal(options);
    TJournalAuditForm* audit = openAudit();
    QVERIFY(audit);
    Click(audit->StartBt);
    // No rows, and a red message quoting the answer, instead of a green "0 matches".
    QCOMPARE(audit->Table->rowCount(), 0);
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("The journal information \"P,1000,200,9,3,1,2\" puts the first "
                            "Z-report (9) after the last (3): nothing was audited"));
    QVERIFY(audit->SummaryLabel->styleSheet().contains(QStringLiteral("#c00")));
    QVERIFY(link_->tk.shown().empty());
}

void VerifyWindowsTest::savedTextAgainstDigests() {
    // A text saved from the journal window (Read "A", Save to File) before Z-report 3
    // was altered; the printer's digests are read afterwards, and a digests file is the
    // audit's own CSV.
    journal_ = std::make_unique<TJournalForm>();
    journal_->show();
    QVERIFY(QTest::qWaitForWindowExposed(journal_.get()));
    // Reads journal "A" and saves it to journal.txt; the alteration is set only afterwards.
    journal_->InputBox->setText(QStringLiteral("A"));
    Click(journal_->ReadBt);
    link_->tk.queueFileName(file(QStringLiteral("journal.txt")));
    Click(journal_->SaveBt);
    JournalOptions options;
    // Z-report 3 is altered after the save, so the saved text still matches all seven stored
    // digests.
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
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("journal.txt against the printer's stored digests: 7 matches, 0 "
                            "differs, 0 no data, 0 read failed"));
    QVERIFY(audit->SummaryLabel->styleSheet().contains(QStringLiteral("#007000")));

    // The altered journal read and saved now, against digests kept in a file.
    journal_->InputBox->setText(QStringLiteral("A"));
    Click(journal_->ReadBt);
    link_->tk.queueFileName(file(QStringLiteral("altered.txt")));
    Click(journal_->SaveBt);
    WriteFile(file(QStringLiteral("digests.csv")), AuditCsv(audit->rows(), audit->about()));
    // Two names are queued: the text file is asked first, then the digests file.
    link_->tk.queueFileName(file(QStringLiteral("altered.txt")));
    link_->tk.queueFileName(file(QStringLiteral("digests.csv")));
    Click(audit->DigestsFileBt);
    QCOMPARE(Verdicts(audit->Table),
             (QStringList{"1 matches", "2 matches", "3 differs", "4 matches", "5 matches",
                          "6 matches", "7 matches"}));
    QCOMPARE(audit->SummaryLabel->text(),
             QStringLiteral("altered.txt against digests.csv: 6 matches, 1 differs, 0 no data, "
                            "0 read failed"));
    // An offline comparison involves no printer, so no port is recorded.
    QCOMPARE(audit->about().port, QByteArray());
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

// A long offline audit shows its progress and stops on Cancel, keeping the rows done.
void VerifyWindowsTest::offlineAuditCancelled() {
    // A text saved again as UTF-8 by an editor: no digest matches, and every start of the
    // text is searched.
    JournalOptions options;
    // With 20000 lines the offline audit runs long enough to be cancelled partway.
    options.lines = 20000;
    const fpsim::Journal journal(options);
    QByteArray text;
    for (int i = 0; i < journal.lineCount(); ++i) {
        // Re-encoding the CP1251 lines as UTF-8 changes their bytes, so no stored digest can
        // match.
        text += FromCp1251(journal.line(i)).toUtf8() + "\r\n";
    }
    QByteArray digests;
    for (const fpsim::Journal::ZReport& report : journal.zReports()) {
        // Plain "Z<number> <digest>" lines, which are accepted as a digests file alongside the
        // audit CSV.
        digests += 'Z' + QByteArray::number(report.number) + ' ' + report.storedDigest + '\n';
    }
    WriteFile(file(QStringLiteral("utf8.txt")), text);
    WriteFile(file(QStringLiteral("digests.txt")), digests);

    TJournalAuditForm* audit = openAudit();
    QVERIFY(audit);
    link_->tk.queueFileName(file(QStringLiteral("utf8.txt")));
    link_->tk.queueFileName(file(QStringLiteral("digests.txt")));
    QString progress;
    // Waits until the run has started (Cancel enabled) and has reported some progress.
    When cancel(
        [&] { return audit->CancelBt->isEnabled() && !audit->ProgressLabel->text().isEmpty(); },
        [&] {
            progress = audit->ProgressLabel->text();
            QVERIFY(!audit->DigestsFileBt->isEnabled());
            Click(audit->CancelBt);
        });
    Click(audit->DigestsFileBt);
    QVERIFY(cancel.done());
    QVERIFY2(progress.contains(QStringLiteral(" of %1 Z-reports").arg(journal.zReports().size())),
             qPrintable(progress));
    QVERIFY2(audit->SummaryLabel->text().endsWith(QStringLiteral("(cancelled)")),
             qPrintable(audit->SummaryLabel->text()));
    // Fewer rows than Z-reports proves the Cancel stopped the audit early.
    QVERIFY(audit->Table->rowCount() < journal.zReports().size());
    QVERIFY(audit->DigestsFileBt->isEnabled());
    QVERIFY(!audit->CancelBt->isEnabled());
    QVERIFY(link_->tk.shown().empty());
}

void VerifyWindowsTest::dumpDigestsAndCompare() {
    // A size of 64 gives a 65,536-byte image, 64 × 1024, as checked below.
    link_->sim.setFiscalMemorySize(64);
    TMemForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Compare needs an image, so it stays disabled before any read.
    QVERIFY(!form.Verify->CompareBt->isEnabled());
    Click(form.ReadBt);
    QCOMPARE(form.lastEnd(), DumpEnd::AllBlocks);
    const QByteArray image = DumpImage();
    QCOMPARE(image.size(), 65536);
    const ImageDigests digests = DigestImage(image);
    // The length is shown with a thousands separator, followed by the CRC-32; the SHA-256 goes on
    // a second line.
    QCOMPARE(form.Verify->DigestLabel->text(), QStringLiteral("Length: 65,536 bytes    CRC-32: ") +
                                                   QString::fromLatin1(Crc32Text(digests.crc32)) +
                                                   QStringLiteral("\nSHA-256: ") +
                                                   QString::fromLatin1(digests.sha256));

    WriteFile(file(QStringLiteral("same.rom")), image);
    link_->tk.queueFileName(file(QStringLiteral("same.rom")));
    Click(form.Verify->CompareBt);
    QCOMPARE(form.Verify->ResultLabel->text(),
             QStringLiteral("Compared with same.rom\nEqual to the reference"));

    QByteArray other = image;
    // Flipping the low bit at 0x1234 and at 0x2000 makes two differing bytes. The appended "tail"
    // makes the reference 65,540 bytes, reported as -4, which is image minus reference.
    other[0x1234] = char(other[0x1234] ^ 1);
    other[0x2000] = char(other[0x2000] ^ 1);
    WriteFile(file(QStringLiteral("other.rom")), other + "tail");
    link_->tk.queueFileName(file(QStringLiteral("other.rom")));
    Click(form.Verify->CompareBt);
    // The reference is named, and both bytes at the first difference are shown.
    const auto hex = [](char byte) {
        // Formats a byte as two uppercase hex digits, for example 0x0A becomes "0A".
        return QString::number(quint8(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    };
    QCOMPARE(form.Verify->ResultLabel->text(),
             QStringLiteral("Compared with other.rom\n2 bytes differ\nAt 01234: image %1, "
                            "reference %2\nFirst differences at: 01234 02000\n"
                            "Length differs: image 65,536 bytes, reference 65,540 bytes (-4 bytes)")
                 .arg(hex(image[0x1234]), hex(other[0x1234])));
    // The view shows the first differing byte, its two digits selected (not its row).
    const QTextCursor cursor = form.FlashData->textCursor();
    // With 16 bytes per row, offset 0x1234 sits in row 0x123 at byte 4. Its digits start after a
    // 7-character prefix plus 3 characters per earlier byte, which gives 19.
    QCOMPARE(cursor.block().blockNumber(), 0x123);
    QCOMPARE(cursor.selectedText(), hex(image[0x1234]));
    QCOMPARE(cursor.selectionStart() - cursor.block().position(), 7 + 3 * 4);

    // Only the length differs: the reference's first byte past the image is shown.
    WriteFile(file(QStringLiteral("longer.rom")), image + "\x7F");
    link_->tk.queueFileName(file(QStringLiteral("longer.rom")));
    Click(form.Verify->CompareBt);
    QVERIFY2(form.Verify->ResultLabel->text().contains(
                 QStringLiteral("\nAt 10000: image none, reference 7F\n")),
             qPrintable(form.Verify->ResultLabel->text()));
    // An offset past the image has no byte to select in the view.
    QVERIFY(!form.FlashData->textCursor().hasSelection());

    // A reference that cannot be read is said so; the result before stays.
    link_->tk.queueFileName(dir_->path());
    Click(form.Verify->CompareBt);
    QCOMPARE(link_->tk.shownTexts().size(), 1);
    QVERIFY(link_->tk.shownTexts().first().endsWith(QStringLiteral(": it is not a regular file")));
    QVERIFY(
        form.Verify->ResultLabel->text().startsWith(QStringLiteral("Compared with longer.rom\n")));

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
    // Cancel is pressed at exactly the twelfth request, which leaves only part of the code memory
    // read.
    When cancel([&] { return link_->sim.requestCount() == 12; }, [&] { Click(form.CancelBt); });
    Click(form.ReadBt);
    QCOMPARE(form.lastEnd(), DumpEnd::Cancelled);
    QVERIFY(form.Verify->DigestLabel->text().contains(
        QStringLiteral("bytes (partial image: the read was cancelled)")));
    // The reference is the partial image itself, so it compares equal, yet the result still notes
    // that the image is partial.
    WriteFile(file(QStringLiteral("code.bin")), DumpImage());
    link_->tk.queueFileName(file(QStringLiteral("code.bin")));
    Click(form.Verify->CompareBt);
    QCOMPARE(form.Verify->ResultLabel->text(),
             QStringLiteral("Compared with code.bin\nEqual to the reference\nThe image is "
                            "partial: the read was cancelled"));
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(VerifyWindowsTest)
#include "test_verify_windows.moc"
