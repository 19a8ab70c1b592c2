// What the script editor's test programs share.

#include "support/ScriptEditorFixture.h"

#include <QTextCursor>
#include <QtTest>

void Select(QPlainTextEdit* memo, int start, int length) {
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(start);
    // The anchor stays at `start`, so the selection covers [start, start+length). A negative
    // length selects backwards.
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
}

QPair<int, int> Selection(const QPlainTextEdit* memo) {
    const QTextCursor cursor = memo->textCursor();
    // The start is the lower end, so Select(memo, 7, -3) reads back as {4, 3}; with no selection
    // the length is 0.
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void ScriptEditorFixture::setUp() {
    // Replacing the pointer destroys the previous folder and its files.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}
