// The journal window's SHA-1 of selected lines against the digests the simulated printer
// stores, the whole-line widening of mouse selections, keyboard selections, and the
// digest copied and cleared.

#include "support/JournalWindowFixture.h"
#include "support/Sha1Hex.h"
#include "toolkit/Cp1251.h"

#include <QAction>
#include <QClipboard>
#include <QTextBlock>

using fpsim::JournalOptions;

class JournalDigestTest : public QObject, protected JournalWindowFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void keyboardSelectionHashedAsItStands();
    void digestOfSelectedZReport();
    void mouseSelectionWidensToLines_data();
    void mouseSelectionWidensToLines();
    void digestCopiedAndCleared();
};

// Shift and the arrow keys select in the view; SHA-1 hashes that selection as it stands,
// not widened, and a CR or LF inside a line counts as its one byte.
void JournalDigestTest::keyboardSelectionHashedAsItStands() {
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
    QCOMPARE(status(), "SHA-1: " + QString::fromLatin1(Sha1(selected)));
}

void JournalDigestTest::digestOfSelectedZReport() {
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
        const QByteArray expected = z == 2 ? report->storedDigest : Sha1(journal.zReportText(z));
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
    QCOMPARE(status(), "SHA-1: " + QString::fromLatin1(Sha1(all)));
}

void JournalDigestTest::mouseSelectionWidensToLines_data() {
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

void JournalDigestTest::mouseSelectionWidensToLines() {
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

// The digest in the status line can be selected and copied, and goes when the view's
// text changes.
void JournalDigestTest::digestCopiedAndCleared() {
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

QTEST_MAIN(JournalDigestTest)
#include "test_journal_digest.moc"
