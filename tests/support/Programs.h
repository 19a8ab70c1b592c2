#pragma once

// The programs a test or a benchmark starts as processes of their own: tarvik-run, and the
// simulated printer (fpsim) where it must come and go or be killed. The functions take the
// program's path; the wrappers at the end take it from the including target's
// TARVIK_RUN_PATH and FPSIM_PATH.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// How long a program is given to end or to say what is awaited.
constexpr int ProgramTimeoutMs = 120000;

struct ProgramResult {
    int exitCode = -1;  // -1: crashed, or killed after ProgramTimeoutMs
    QByteArray out;
    QByteArray err;
};

// Starts `program` with `arguments`, its standard input left open. False when it did not
// start.
bool StartProgram(QProcess& process, const QString& program, const QStringList& arguments);
// Runs `program` to its end, its standard input closed at once.
ProgramResult RunProgram(const QString& program, const QStringList& arguments);
// Reads `channel` into `seen` until it holds `text` `times` times (what was read before
// counts). False when the program ended or went silent for ProgramTimeoutMs first.
bool WaitForText(QProcess& process, QProcess::ProcessChannel channel, const QByteArray& text,
                 QByteArray* seen, int times = 1);

// A run with its output to /dev/null, measured.
struct MeasuredRun {
    int exitStatus = -1;  // -1: did not start or did not exit normally
    double ms = 0;        // wall time
    double peakMb = -1;   // peak resident memory in MiB
};
MeasuredRun RunMeasured(const QString& program, const QStringList& arguments);

// Starts fpsim with `arguments` and reads its port: the published link when it publishes,
// else the pseudo-terminal it prints. False when it did not start or say its port.
bool StartFpsim(QProcess& process, const QString& fpsim, const QStringList& arguments,
                QString* port);

// The data of every request of command `cmd` in a simulated printer's trace, in order.
QList<QByteArray> TracedRequests(const QString& trace, int cmd);

#ifdef TARVIK_RUN_PATH
inline bool StartTarvikRun(QProcess& process, const QStringList& arguments) {
    return StartProgram(process, QStringLiteral(TARVIK_RUN_PATH), arguments);
}
inline ProgramResult RunTarvikRun(const QStringList& arguments) {
    return RunProgram(QStringLiteral(TARVIK_RUN_PATH), arguments);
}
inline MeasuredRun RunTarvikRunMeasured(const QStringList& arguments) {
    return RunMeasured(QStringLiteral(TARVIK_RUN_PATH), arguments);
}
#endif

#ifdef FPSIM_PATH
inline bool StartFpsim(QProcess& process, const QStringList& arguments, QString* port) {
    return StartFpsim(process, QStringLiteral(FPSIM_PATH), arguments, port);
}
#endif

}  // namespace testsupport
