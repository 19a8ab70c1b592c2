#pragma once

// What the script editor's test programs share: a folder of files for each test, and
// the editor's selection set and read.

#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <memory>

// Selects `length` characters of `memo` from `start`.
void Select(QPlainTextEdit* memo, int start, int length);
// The selection's start and length.
QPair<int, int> Selection(const QPlainTextEdit* memo);

// A test class derives from this beside QObject and calls setUp() from its init().
class ScriptEditorFixture {
protected:
    // A fresh folder for the test's files.
    void setUp();
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_;
};
