#pragma once

// What the test programs of tarvik-run share: a folder of their own for scripts, reports
// and databases, and tarvik-run started as a process.

#include "support/Programs.h"
#include "support/TestFiles.h"

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace testsupport {

class RunnerTest : public QObject {
protected:
    QTemporaryDir dir_;

    QString file(const QString& name) const { return dir_.filePath(name); }

    // Writes `text` as the whole file `name` of the folder; its path.
    QString writeFile(const QString& name, const QByteArray& text) const {
        const QString path = file(name);
        if (!WriteAll(path, text)) {
            qWarning() << "cannot write" << path;
        }
        return path;
    }
    QString writeScript(const QByteArray& text) const {
        return writeFile(QStringLiteral("script.inp"), text);
    }

#ifdef TARVIK_RUN_PATH
    // Starts tarvik-run, its standard input left open unless `closeInput`.
    void start(QProcess& process, const QStringList& arguments, bool closeInput = false) {
        QVERIFY(StartTarvikRun(process, arguments));
        if (closeInput) {
            process.closeWriteChannel();
        }
    }
#endif
};

}  // namespace testsupport
