#pragma once

// What the test programs of tarvik-run share: a folder of their own for scripts, reports
// and databases, a simulated printer, and tarvik-run started or run as a process.

#include "sim/Simulator.h"
#include "support/Programs.h"
#include "support/TestFiles.h"

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace testsupport {

class RunnerTest : public QObject {
protected:
    QTemporaryDir dir_;
    std::unique_ptr<fpsim::Simulator> sim_;

    // A simulated printer of its own for the test about to run.
    void startSimulator() {
        QVERIFY(dir_.isValid());
        sim_ = std::make_unique<fpsim::Simulator>();
        QString error;
        QVERIFY2(sim_->start(&error), qPrintable(error));
    }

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
    ProgramResult run(const QStringList& arguments) const {
        return RunTarvikRun(arguments);
    }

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
