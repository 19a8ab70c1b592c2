/*
 * Helpers that start or run test programs as child processes and read what they print.
 * StartProgram underlies RunProgram, StartFpsim and the TARVIK_RUN_PATH wrappers, all through
 * QProcess, while RunMeasured uses posix_spawn and wait4 to get the child's own resource figures.
 * WaitForText and StartFpsim poll a running process until awaited text appears, each giving up
 * after ProgramTimeoutMs of silence. TracedRequests parses a simulator trace file offline and
 * needs no process.
 */
#include "support/Programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <chrono>
#include <vector>

// The spawned child gets the test program's own environment.
extern char** environ;

namespace testsupport {

bool StartProgram(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    return process.waitForStarted();
}

ProgramResult RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    ProgramResult result;
    if (!StartProgram(process, program, arguments)) {
        return result;
    }
    // Closing standard input at once means a program that reads it sees end of input instead of
    // waiting forever.
    process.closeWriteChannel();
    // On timeout the program is killed and reaped, and the result keeps exitCode -1 and empty
    // output.
    if (!process.waitForFinished(ProgramTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash gives -1 even when exitCode() holds some number.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool WaitForText(QProcess& process, QProcess::ProcessChannel channel, const QByteArray& text,
                 QByteArray* seen, int times) {
    process.setReadChannel(channel);
    for (;;) {
        *seen += process.readAll();
        if (seen->count(text) >= times) {
            return true;
        }
        // This returns false on ProgramTimeoutMs of silence and when the process ends.
        if (!process.waitForReadyRead(ProgramTimeoutMs)) {
            return false;
        }
    }
}

MeasuredRun RunMeasured(const QString& program, const QStringList& arguments) {
    MeasuredRun run;
    // All the argument bytes are built before any pointer is taken, so the vector never
    // reallocates under the argv pointers.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : arguments) {
        bytes.push_back(a.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& b : bytes) {
        argv.push_back(b.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With all three standard streams on /dev/null, the child can never block on a full pipe, and
    // the timing holds no pipe reading.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    // posix_spawn takes argv[0] as the path as it stands, with no PATH search.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // On a spawn or wait failure the run keeps its defaults: exitStatus -1, ms 0, peakMb -1.
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // For example, ru_maxrss 204800 gives 200 MiB.
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    // A child ended by a signal reports -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool StartFpsim(QProcess& process, const QString& fpsim, const QStringList& arguments,
                QString* port) {
    if (!StartProgram(process, fpsim, arguments)) {
        return false;
    }
    QByteArray err;
    QByteArray out;
    // Without --no-publish the port comes from standard error, otherwise from standard output.
    const bool published = !arguments.contains(QStringLiteral("--no-publish"));
    // Waiting for more is waiting on one channel: the one that tells the port.
    process.setReadChannel(published ? QProcess::StandardError : QProcess::StandardOutput);
    for (;;) {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        if (published && err.contains("published as ")) {
            // 13 is the length of "published as ". The port is taken only once its newline has
            // arrived, so a half-written line is never returned.
            const QByteArray rest = err.mid(err.indexOf("published as ") + 13);
            if (rest.contains('\n')) {
                *port = QString::fromUtf8(rest.left(rest.indexOf('\n')));
                return true;
            }
        }
        if (!published && out.contains('\n')) {
            *port = QString::fromLocal8Bit(out.left(out.indexOf('\n'))).trimmed();
            return true;
        }
        if (!process.waitForReadyRead(ProgramTimeoutMs)) {
            return false;
        }
    }
}

QList<QByteArray> TracedRequests(const QString& trace, int cmd) {
    QList<QByteArray> data;
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly)) {
        return data;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Only received frames (" RX ") are kept. Each line's hex starts four characters after the
        // marker.
        const int rx = line.indexOf(" RX ");
        if (rx < 0) {
            continue;
        }
        QByteArray hex = line.mid(rx + 4);
        // A note that begins with two spaces and "(" is cut off before decoding.
        const int note = hex.indexOf("  (");
        if (note >= 0) {
            hex.truncate(note);
        }
        const QByteArray frame = QByteArray::fromHex(hex.replace(' ', ""));
        // 01 LEN SEQ CMD DATA 05 BCC(4) 03
        if (frame.size() >= 10 && static_cast<unsigned char>(frame[3]) == cmd) {
            // Ten bytes surround the data: four before (01 LEN SEQ CMD) and six after (05, four
            // BCC, 03). A 12-byte frame therefore yields 2 data bytes.
            data << frame.mid(4, frame.size() - 10);
        }
    }
    return data;
}

}  // namespace testsupport
