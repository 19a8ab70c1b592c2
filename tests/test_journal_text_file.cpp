// The journal window's text file: Save and Load keep every byte, file errors and refused
// files, and a load stopped part way.

#include "journal/JournalLogic.h"
#include "support/JournalWindowFixture.h"
#include "support/TestFiles.h"
#include "toolkit/ViewBytes.h"

#include <sys/stat.h>

using fpsim::JournalOptions;

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class JournalTextFileTest : public QObject, protected JournalWindowFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void saveAndLoadKeepEveryByte();
    void readThenSave();
    void fileErrors();
    void fileRefused_data();
    void fileRefused();
    void loadStopped_data();
    void loadStopped();
};

void JournalTextFileTest::saveAndLoadKeepEveryByte() {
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
    QCOMPARE(ReadAll(file("out.txt")), saved);

    // Load, Save again over it (after Yes to the question): the same bytes.
    tk_->queueFileName(file("out.txt"));
    click(form_->LoadBt);
    tk_->queueFileName(file("out.txt"));
    tk_->queueAnswer(toolkit::Answer::Yes);
    click(form_->SaveBt);
    QCOMPARE(tk_->shownTexts(), QStringList{"File exists. Overwrite?"});
    QCOMPARE(ReadAll(file("out.txt")), saved);

    // A file without any CR LF ends its lines with each LF or lone CR.
    WriteBytes(file("lf.txt"), "ab\ncd\ref\n");
    tk_->queueFileName(file("lf.txt"));
    click(form_->LoadBt);
    QCOMPARE(viewLines(), (QStringList{"ab", "cd", "ef"}));
}

void JournalTextFileTest::readThenSave() {
    type(QStringLiteral("Z1"));
    click(form_->ReadBt);
    tk_->queueFileName(file("z1.txt"));
    click(form_->SaveBt);
    QCOMPARE(ReadAll(file("z1.txt")), sim_->journal().zReportText(1));
}

void JournalTextFileTest::fileErrors() {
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

void JournalTextFileTest::fileRefused_data() {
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
void JournalTextFileTest::fileRefused() {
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
void JournalTextFileTest::loadStopped_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close") << "close";
}

void JournalTextFileTest::loadStopped() {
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

QTEST_MAIN(JournalTextFileTest)
#include "test_journal_text_file.moc"
