// The append-only line view: lines held back until their batch, one edit per batch, colours
// and text kept exactly, following the newest line only from the bottom, the operator's
// selection kept, clearing, and the widget toolkit showing held-back lines before it waits
// or asks.

#include "support/ModalWatcher.h"
#include "toolkit/Cp1251.h"
#include "toolkit/LineSelection.h"
#include "toolkit/LineView.h"
#include "toolkit/ViewBytes.h"
#include "toolkit/WidgetToolkit.h"

#include <QDialog>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>
#include <functional>

class LineViewTest : public QObject {
    Q_OBJECT

private slots:
    void linesInTheirColours();
    void oneEditPerBatch();
    void followsOnlyFromTheBottom();
    void keepsTheSelection();
    void clearingDropsHeldBackLines_data();
    void clearingDropsHeldBackLines();
    void toolkitFlushesBeforeWaiting_data();
    void toolkitFlushesBeforeWaiting();
    void lineBreaksInsideALineAreMarks();
    void wholeLinesAsOnTheBytes();
};

namespace {

QColor ColourOfLine(const QTextDocument* doc, int k) {
    QTextCursor at(doc->findBlockByNumber(k));
    at.movePosition(QTextCursor::NextCharacter);
    return at.charFormat().foreground().color();
}

}  // namespace

// Held back until flushed; then every line is one block in its colour, with its characters
// as they were (a no-break space included) and the document ending in a line break.
void LineViewTest::linesInTheirColours() {
    LineView view;
    QVERIFY(view.isReadOnly());
    const QString nbsp = QStringLiteral("a\u00a0b");
    view.appendLine("first", Qt::blue);
    view.appendLine("second", Qt::blue);
    view.appendLine(QString(), Qt::red);
    view.appendLine(nbsp);
    view.appendLine("last", QColor(0, 128, 0));
    QVERIFY(view.hasPending());
    QVERIFY(view.document()->isEmpty());

    QCOMPARE(view.lineCount(), 5);
    QVERIFY(!view.hasPending());
    QCOMPARE(view.plainText(), "first\nsecond\n\n" + nbsp + "\nlast\n");
    QCOMPARE(view.lineText(3), nbsp);
    QCOMPARE(view.lineText(5), QString());
    QCOMPARE(view.lineText(-1), QString());
    const QList<QColor> colours = {Qt::blue, Qt::blue, Qt::red, Qt::black, QColor(0, 128, 0)};
    for (int k = 0; k < colours.size(); ++k) {
        if (!view.lineText(k).isEmpty()) {
            QCOMPARE(ColourOfLine(view.document(), k), colours[k]);
        }
    }
    // A second batch goes after the first.
    view.appendLine("more", Qt::red);
    QCOMPARE(view.lineText(5), QStringLiteral("more"));
    QCOMPARE(ColourOfLine(view.document(), 5), QColor(Qt::red));
}

// A batch of lines in many colours is one change of the document, and the batch comes in
// on its own once the event loop runs.
void LineViewTest::oneEditPerBatch() {
    LineView view;
    view.show();
    QSignalSpy changes(view.document(), &QTextDocument::contentsChange);
    for (int k = 0; k < 500; ++k) {
        view.appendLine(QString::number(k), k % 2 ? Qt::red : Qt::blue);
    }
    QCOMPARE(changes.count(), 0);
    view.flush();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(view.lineCount(), 500);

    view.appendLine("later");
    QTRY_VERIFY(!view.hasPending());
    QCOMPARE(changes.count(), 2);
    QCOMPARE(view.lineText(500), QStringLiteral("later"));
}

void LineViewTest::followsOnlyFromTheBottom() {
    LineView view;
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    const auto lastLineShown = [&view] {
        const QTextBlock last = view.document()->lastBlock().previous();
        return view.viewport()->rect().contains(view.cursorRect(QTextCursor(last)));
    };
    for (int k = 0; k < 200; ++k) {
        view.appendLine(QString::number(k));
    }
    view.flush();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(lastLineShown());

    // Scrolled away by the operator: the view stays where it is.
    bar->setValue(10);
    view.appendLine("unseen");
    view.flush();
    QCOMPARE(bar->value(), 10);
    QVERIFY(!lastLineShown());

    // Back at the bottom: following again.
    bar->setValue(bar->maximum());
    view.appendLine("seen");
    view.flush();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(lastLineShown());
}

void LineViewTest::keepsTheSelection() {
    LineView view;
    view.show();
    view.appendLine("alpha");
    view.appendLine("beta");
    view.flush();
    QTextCursor selection(view.document());
    selection.setPosition(2);
    selection.setPosition(8, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    for (int k = 0; k < 100; ++k) {
        view.appendLine("gamma");
    }
    view.flush();
    QCOMPARE(view.textCursor().anchor(), 2);
    QCOMPARE(view.textCursor().position(), 8);
    QCOMPARE(view.textCursor().selectedText(),
             QStringLiteral("pha") + QChar::ParagraphSeparator + QStringLiteral("be"));
}

// Lines held back when the view is emptied never turn up afterwards.
void LineViewTest::clearingDropsHeldBackLines_data() {
    QTest::addColumn<int>("how");  // 0 clearLines, 1 clear, 2 setPlainText
    QTest::addColumn<QString>("text");
    QTest::newRow("clearLines") << 0 << QString();
    QTest::newRow("clear") << 1 << QString();
    QTest::newRow("setPlainText") << 2 << QStringLiteral("new\n");
}

void LineViewTest::clearingDropsHeldBackLines() {
    QFETCH(int, how);
    QFETCH(QString, text);
    LineView view;
    view.appendLine("shown");
    view.flush();
    view.appendLine("held back");
    switch (how) {
        case 0:
            view.clearLines();
            break;
        case 1:
            view.clear();
            break;
        default:
            view.setPlainText(text);
            break;
    }
    QVERIFY(!view.hasPending());
    QTest::qWait(2 * LineView::BatchIntervalMs);
    QCOMPARE(view.plainText(), text);
}

// Waits, sleeps and message boxes of the widget toolkit show every held-back line first.
void LineViewTest::toolkitFlushesBeforeWaiting_data() {
    QTest::addColumn<int>("what");  // 0 waitMs, 1 sleepMs, 2 message box
    QTest::newRow("wait") << 0;
    QTest::newRow("sleep") << 1;
    QTest::newRow("message box") << 2;
}

void LineViewTest::toolkitFlushesBeforeWaiting() {
    QFETCH(int, what);
    toolkit::WidgetToolkit tk;
    LineView first;
    LineView second;
    first.show();
    first.appendLine("one");
    second.appendLine("two");
    int pendingWhenShown = -1;
    ModalWatcher watcher(
        [&](QDialog*) { pendingWhenShown = first.hasPending() + second.hasPending(); });
    switch (what) {
        case 0:
            tk.waitMs(1);
            break;
        case 1:
            tk.sleepMs(1);
            break;
        default:
            tk.messageBox("text", "Message", toolkit::Buttons::Ok);
            QCOMPARE(pendingWhenShown, 0);
            break;
    }
    QVERIFY(!first.hasPending());
    QVERIFY(!second.hasPending());
    QCOMPARE(first.lineText(0), QStringLiteral("one"));
    QCOMPARE(second.lineText(0), QStringLiteral("two"));
}

// A CR or LF inside a line never starts another line: it shows as a mark (a 0x00 as well), and the
// view's bytes (and a selection's) hold it as its one byte again.
void LineViewTest::lineBreaksInsideALineAreMarks() {
    LineView view;
    view.appendLine(QStringLiteral("A\rB"));
    view.appendLine(QStringLiteral("\r\n"));
    view.appendLine(FromCp1251("\xC0\n"));
    QCOMPARE(view.lineCount(), 3);
    QCOMPARE(view.lineText(0), QStringLiteral("A\u2190B"));
    QCOMPARE(view.lineText(1), QStringLiteral("\u2190\u2193"));
    QCOMPARE(view.bytes(), QByteArray("A\rB\r\n\r\n\r\n\xC0\n\r\n"));
    QTextCursor cursor(view.document());
    cursor.setPosition(2);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    QCOMPARE(view.bytesOf(cursor), QByteArray("B\r\n\r\n\r\n\xC0"));
    // A 0x00 byte is a mark of its own and its byte again.
    view.appendLine(
        FromCp1251(QByteArray("T\0"
                              "9",
                              3)));
    QCOMPARE(view.lineText(3), QStringLiteral("T\u25CC9"));
    QCOMPARE(view.bytes().right(5), QByteArray("T\0"
                                               "9\r\n",
                                               5));
    // Text that is not the view's own lines is converted instead.
    view.setPlainText(QStringLiteral("x\ny"));
    QCOMPARE(view.bytes(), QByteArray("x\r\ny"));
    view.clearLines();
    view.appendLine(QStringLiteral("z"));
    QCOMPARE(view.bytes(), QByteArray("z\r\n"));
}

// Widening through the document's lines gives, for every selection, what the whole-line
// rule gives on the view's bytes.
void LineViewTest::wholeLinesAsOnTheBytes() {
    LineView view;
    for (const char* line : {"ab", "", "c\rd", "e", ""}) {
        view.appendLine(QString::fromLatin1(line));
    }
    const QString text = view.plainText();
    const QString bytesText = QString::fromLatin1(view.bytes());
    for (int from = 0; from <= text.size(); ++from) {
        for (int to = from + 1; to <= text.size(); ++to) {
            QTextCursor cursor(view.document());
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            view.setTextCursor(cursor);
            view.selectWholeLines();
            const int start = toolkit::ViewPosToByte(text, from);
            const toolkit::TextSelection whole = toolkit::WidenToWholeLines(
                bytesText, start, toolkit::ViewPosToByte(text, to) - start);
            QCOMPARE(view.textCursor().selectionStart(), toolkit::ViewByteToPos(text, whole.start));
            QCOMPARE(view.textCursor().selectionEnd(),
                     toolkit::ViewByteToPos(text, whole.start + whole.length));
        }
    }
}

QTEST_MAIN(LineViewTest)
#include "test_line_view.moc"
