// The simulated printer's trace: a line per frame received and sent, appended to a file.

#include <QDateTime>
#include <QFile>

#include "sim/SimulatorImpl.h"

namespace fpsim {

// An empty path leaves `file` null, so the old trace is closed and tracing stops; a failed open
// returns before the lock and keeps the current trace.
bool Simulator::Impl::openTrace(const QString& path, QString* error) {
    std::FILE* file = nullptr;
    if (!path.isEmpty()) {
        // "a" appends to an existing trace; "e" opens it close-on-exec.
        file = std::fopen(QFile::encodeName(path).constData(), "ae");
        if (!file) {
            if (error) {
                *error = SystemError(QFile::encodeName(path).constData());
            }
            return false;
        }
    }
    // The new file replaces the old under the lock, so a traceLine on the worker never writes to a
    // closed file.
    std::lock_guard<std::mutex> lock(traceMutex);
    if (trace) {
        std::fclose(trace);
    }
    trace = file;
    return true;
}

void Simulator::Impl::traceLine(const char* direction, const QByteArray& bytes,
                                const QString& note) {
    std::lock_guard<std::mutex> lock(traceMutex);
    if (!trace) {
        return;
    }
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    line += ' ';
    line += direction;
    if (!bytes.isEmpty()) {
        line += ' ' + bytes.toHex(' ').toUpper();
    }
    if (!note.isEmpty()) {
        // A wait byte on the busy printer reads as "<time> TX 16  (working)".
        line += "  (" + note.toUtf8() + ')';
    }
    line += '\n';
    std::fwrite(line.constData(), 1, line.size(), trace);
    // Flushed per line so the trace stays complete if the process dies.
    std::fflush(trace);
}

}  // namespace fpsim
